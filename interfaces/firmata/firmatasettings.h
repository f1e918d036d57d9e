// The settings of the Firmata interface, read from one text:
//
//     [DEVICE][?KEY=VALUE[&KEY=VALUE]...]
//
// DEVICE is the serial port (/dev/ttyACM0, /dev/serial/by-id/..., a
// pseudo-terminal); without one the first board that answers among the USB
// serial ports is used. Keys:
//     pullup=1        inputs with the board's pull-ups: an open input reads 1,
//                     one switched to ground 0
//     invert=1        every input bit inverted: with pullup=1 a closed switch
//                     to ground reads 1
//     out=D2,D3,...   the pins of output bits 0..7
//     in=D12,A2,...   the pins of input bits 0..7
//     ain=A0,A1       the pins of analog inputs 1 and 2
//     pwm=D5,D6       the pins of analog outputs 1 and 2
// A pin is named by its label (D7, A0) or its number; "-" or a missing entry
// means that line has no pin (outputs go nowhere, inputs read 0).
#ifndef FERROLINK_FIRMATASETTINGS_H
#define FERROLINK_FIRMATASETTINGS_H

#include "pinmap.h"

#include <string>

namespace ferrolink {

class FirmataSettings
{
public:
    // Reads `text`; false with error() saying why when it is not understood
    // (the settings are then the defaults).
    bool read(const std::string &text);

    const std::string &device() const { return m_device; } // "" to look for a board
    bool pullup() const { return m_pullup; }
    bool invert() const { return m_invert; }
    const PinMap &pinMap() const { return m_pinMap; }
    const std::string &error() const { return m_error; }

private:
    bool readOption(const std::string &option);

    std::string m_device;
    bool m_pullup = false;
    bool m_invert = false;
    PinMap m_pinMap;
    std::string m_error;
};

} // namespace ferrolink

#endif
