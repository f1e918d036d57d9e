// An emulated Firmata board on a pseudo-terminal, reached through a symbolic
// link as a USB board is through /dev/serial/by-id: it resets when the port
// is opened with DTR dropped (as the last close left it with HUPCL set),
// boots for a while, and can be unplugged and plugged in again.
#ifndef FERROLINK_EMULATEDBOARD_H
#define FERROLINK_EMULATEDBOARD_H

#include "emulatedfirmware.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace ferrolink {

class EmulatedBoard
{
public:
    struct Options
    {
        EmulatedFirmware::Kind kind = EmulatedFirmware::Kind::Uno;
        std::chrono::milliseconds bootTime { 150 }; // bytes sent meanwhile are lost
        bool resetOnOpen = true; // false: a board with its reset line cut
        bool silent = false; // a serial device that is no Firmata board
        std::chrono::milliseconds sampling { 10 };
        // Replies sent instead of the firmware's own capability and
        // analog-mapping replies (a board that lies), when not empty.
        FirmataBytes capabilities {}, mapping {};
    };

    EmulatedBoard(const std::string &link, const Options &options);
    ~EmulatedBoard();

    const std::string &path() const { return m_link; }
    void unplug();
    void plugIn();
    void pressReset(); // the board restarts; the port stays open
    // The firmware hangs: it reads and sends nothing until thawed, and
    // then takes what waits in 64-byte steps, as fast as it can.
    void freeze();
    void thaw();

    void setInput(int pin, int drive);
    void setAnalog(int channel, int value);
    bool level(int pin) const;
    int pwm(int pin) const;
    int mode(int pin) const;
    int resets() const;
    bool hostOpen() const; // a program has the port open and the board runs
    std::vector<FirmataBytes> received() const;
    void clearReceived();

private:
    using Clock = std::chrono::steady_clock;
    void run();
    void openPty();
    void closePty();
    void boot();
    void takeOpensAndCloses();
    void takeHostBytes();
    void send(const FirmataBytes &bytes);

    const std::string m_link;
    const Options m_options;
    EmulatedFirmware m_firmware;
    mutable std::mutex m_mutex;
    int m_master = -1;
    int m_inotify = -1;
    int m_wake = -1;
    int m_opens = 0;
    bool m_dtrLow = true;
    bool m_booting = false;
    bool m_frozen = false;
    bool m_paced = false;
    int m_resets = 0;
    Clock::time_point m_bootEnd, m_nextSample;
    std::thread m_thread;
};

} // namespace ferrolink

#endif
