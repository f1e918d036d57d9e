/*
 * The interface library's ABI: the seven C functions that every librsapi.so
 * exports, each argument and result a 16-bit signed integer.
 *
 * The binding (interfacelibrary.h) takes each function's type from here; the
 * simulated library and the tests' fake libraries include it, so that the
 * compiler checks their definitions against it. Plain C, so that C fakes can
 * include it too.
 *
 *   FINDHARD(x)          looks for the hardware; the server passes 0
 *   INITSIOS(port)       opens the interface on serial port 0..3
 *   CLOSECOM()           closes the port; the other functions still answer
 *   DIN()                the digital input byte
 *   DOUT(value)          writes the digital output byte
 *   AIN(channel)         the reading of analog input `channel`
 *   AOUT(channel, value) writes analog output `channel`
 *
 * Two further functions are optional: a library of ours exports them, a
 * vendor's library lacks them, and the binding then does without.
 *
 *   RSAPI_SETUP(settings)  called once, right after the library is loaded and
 *                          before any of the seven, with the settings text
 *                          the program was given for this library (for the
 *                          Firmata library the part of "firmata:DEVICE?KEY=V"
 *                          after "firmata:"; "" for none). 0 when the
 *                          settings are understood; otherwise nonzero, and
 *                          RSAPI_ERROR() says why.
 *   RSAPI_ERROR()          what stands in the way of the interface now, as
 *                          one line for a person ("no such device:
 *                          /dev/ttyACM0"), or "" when nothing does. Asked
 *                          after a call has returned; the text stays valid
 *                          until the next call into the library. Never NULL.
 *   RSAPI_READY(opening)   whether a call now returns at once: 0 while the
 *                          library is still getting the interface ready
 *                          (the Firmata library: opening the port and
 *                          waiting for the board), else 1 (ready, or
 *                          failed: RSAPI_ERROR says why). It begins that
 *                          work as a call would, and as INITSIOS or
 *                          FINDHARD would when `opening` is nonzero; it
 *                          never waits. The binding asks it before each
 *                          call and handles the program's events until it
 *                          says 1 (at most 8 s), so that a window keeps
 *                          painting while a board starts; a library without
 *                          it makes its first call wait instead.
 *
 * The Firmata library keeps what DOUT and AOUT write as the state the board
 * must reach: each returns at once, 0 when the value is queued for a board
 * that is ready, -1 when it is kept for a board that is not (RSAPI_ERROR
 * says why). Its own thread sends the changes as soon as the port takes
 * bytes; under back-pressure values in between may be merged, but the board
 * always ends on the last value written. A DIN or AIN after writes returns
 * only once the port has taken them (at most 2 s: a port that takes no byte
 * for 2 s means a hung board, which is then lost and tried again). While no
 * board is ready (lost, restarting, hung, not yet set up) DIN and AIN return
 * 0 and RSAPI_ERROR says why.
 */
#ifndef FERROLINK_RSAPI_H
#define FERROLINK_RSAPI_H

#include <stdint.h>

/* Exported from a library built with hidden visibility. */
#define RSAPI_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

RSAPI_EXPORT int16_t FINDHARD(int16_t x);
RSAPI_EXPORT int16_t INITSIOS(int16_t port);
RSAPI_EXPORT int16_t CLOSECOM(void);
RSAPI_EXPORT int16_t DIN(void);
RSAPI_EXPORT int16_t DOUT(int16_t value);
RSAPI_EXPORT int16_t AIN(int16_t channel);
RSAPI_EXPORT int16_t AOUT(int16_t channel, int16_t value);

RSAPI_EXPORT int16_t RSAPI_SETUP(const char *settings);
RSAPI_EXPORT const char *RSAPI_ERROR(void);
RSAPI_EXPORT int16_t RSAPI_READY(int16_t opening);

#ifdef __cplusplus
}
#endif

#endif
