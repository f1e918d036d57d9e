// What a Firmata board last reported of its inputs.
#include "boardinputs.h"

#include "boardpins.h"
#include "firmataparser.h"
#include "firmataprotocol.h"

#include <algorithm>

namespace ferrolink {

// The low nibble of the command is the port or channel, 0..15, so it indexes arrays of Ports
// entries; a port report keeps only the low 8 bits of its 14-bit value (0x92 is port 2).
bool BoardInputs::take(const FirmataMessage &message)
{
    const size_t low = message.command & 0x0f;
    if ((message.command & 0xf0) == firmata::DigitalMessage) {
        m_portReports[low] = uint8_t(message.value14());
        m_portReported[low] = true;
        return true;
    }
    if ((message.command & 0xf0) == firmata::AnalogMessage) {
        m_analogReports[low] = message.value14();
        m_analogReported[low] = true;
        return true;
    }
    return false;
}

void BoardInputs::clearReported()
{
    m_portReported.fill(false);
    m_analogReported.fill(false);
}

// Input bit i comes from bit pin % 8 of port pin / 8: pin 13 is bit 5 of port 1. `high != invert`
// flips the level when inverted.
uint8_t BoardInputs::inputs(const ResolvedPins &pins, bool invert) const
{
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int pin = pins.inputs[size_t(bit)];
        if (pin < 0)
            continue;
        const bool high = (m_portReports[size_t(pin / 8)] >> (pin % 8)) & 1;
        if (high != invert)
            value |= uint8_t(1 << bit);
    }
    return value;
}

// A reading is capped at the top of the board's resolution. With 8 bits or more it is shifted down
// (10 bits: 1023 >> 2 = 255). With fewer bits it is scaled with rounding (4 bits, 7: (1785 + 7) /
// 15 = 119). An unmapped pin or a channel outside 0..15 gives 0.
int BoardInputs::analogInput(const ResolvedPins &pins, const BoardPins &board, int index) const
{
    const int pin = pins.analogInputs[size_t(index)];
    const int channel = pin >= 0 ? board.analogChannel(pin) : -1;
    if (channel < 0 || channel >= Ports)
        return 0;
    const int bits = board.analogResolution(pin);
    const int top = (1 << bits) - 1;
    const int reading = std::min(m_analogReports[size_t(channel)], top);
    return bits >= 8 ? reading >> (bits - 8) : (reading * 255 + top / 2) / top;
}

} // namespace ferrolink
