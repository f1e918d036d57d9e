// What a Firmata board last reported of its inputs: the port reports and
// the analog readings, and the input byte and the scaled analog values the
// interface reads from them.
#ifndef FERROLINK_BOARDINPUTS_H
#define FERROLINK_BOARDINPUTS_H

#include "pinmap.h"

#include <array>
#include <cstdint>

namespace ferrolink {

class BoardPins;
struct FirmataMessage;

class BoardInputs
{
public:
    static constexpr int Ports = 16;

    // Takes a port report or an analog reading; false for other messages.
    bool take(const FirmataMessage &message);
    // Forgets which ports and channels have reported (a new set-up).
    void clearReported();
    bool portReported(int port) const { return m_portReported[size_t(port & 0x0f)]; }
    bool channelReported(int channel) const { return m_analogReported[size_t(channel & 0x0f)]; }

    // The input byte: bit i is the level of input pin i (inverted with
    // `invert`), 0 for a line without a pin.
    uint8_t inputs(const ResolvedPins &pins, bool invert) const;
    // The latest reading of analog input `index` (0 or 1) scaled from the
    // board's resolution to 0..255.
    int analogInput(const ResolvedPins &pins, const BoardPins &board, int index) const;

private:
    std::array<uint8_t, Ports> m_portReports {};
    std::array<bool, Ports> m_portReported {};
    std::array<int, Ports> m_analogReports {};
    std::array<bool, Ports> m_analogReported {};
};

} // namespace ferrolink

#endif
