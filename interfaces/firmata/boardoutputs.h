// What a Firmata board's output pins and PWM pins hold, as far as this
// program has sent it: found at set-up, then changed by the messages it
// builds for every change.
#ifndef FERROLINK_BOARDOUTPUTS_H
#define FERROLINK_BOARDOUTPUTS_H

#include "pinmap.h"

#include <array>
#include <cstdint>
#include <vector>

namespace ferrolink {

class BoardOutputs
{
public:
    static constexpr int Ports = 16;

    // The pins, and the state each pin holds now (bit 0: its level, or its
    // PWM value), by pin number.
    void found(const ResolvedPins &pins, const std::vector<int> &states);

    // The messages that put `value` on the output pins: one per port that
    // changes. The state counts as sent from now on.
    std::vector<uint8_t> outputsTo(uint8_t value);
    // The message that sets analog output `index` (0 or 1), if it changes.
    std::vector<uint8_t> analogTo(int index, uint8_t value);

    uint8_t outputs() const;
    uint8_t analogOutput(int index) const { return uint8_t(m_pwmValues[size_t(index)]); }

private:
    ResolvedPins m_pins;
    std::array<uint8_t, Ports> m_portValues {}; // what each output port holds
    std::array<int, 2> m_pwmValues {};
};

} // namespace ferrolink

#endif
