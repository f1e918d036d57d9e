// What a Firmata board's output pins and PWM pins hold.
#include "boardoutputs.h"

#include "firmataprotocol.h"

namespace ferrolink {

// Out-of-range pins count as state 0. Only ports holding an output pin are filled, from bit 0 of
// each of their pins' states. A later port message then rewrites the neighbour pins with what they
// held.
void BoardOutputs::found(const ResolvedPins &pins, const std::vector<int> &states)
{
    m_pins = pins;
    const auto stateOf = [&](int pin) {
        return pin >= 0 && size_t(pin) < states.size() ? states[size_t(pin)] : 0;
    };
    for (size_t i = 0; i < 2; ++i)
        m_pwmValues[i] = stateOf(m_pins.pwmOutputs[i]);
    m_portValues.fill(0);
    // Every pin sharing a port with an output: a port message writes them.
    for (int pin : m_pins.outputs) {
        // The `pin >= 0` test stops the loop for an unmapped output (-1).
        for (int other = pin / 8 * 8; pin >= 0 && other < pin / 8 * 8 + 8; ++other) {
            if (stateOf(other) & 1)
                m_portValues[size_t(other / 8)] |= uint8_t(1 << (other % 8));
        }
    }
}

// Starts from what was last sent and changes only the mapped bits. It emits a message only for
// ports whose byte differs, then records that byte as sent, so the same value twice gives an empty
// vector.
std::vector<uint8_t> BoardOutputs::outputsTo(uint8_t value)
{
    std::array<uint8_t, Ports> wanted = m_portValues;
    for (int bit = 0; bit < 8; ++bit) {
        const int pin = m_pins.outputs[size_t(bit)];
        if (pin < 0)
            continue;
        const auto mask = uint8_t(1 << (pin % 8));
        uint8_t &port = wanted[size_t(pin / 8)];
        port = (value >> bit) & 1 ? uint8_t(port | mask) : uint8_t(port & ~mask);
    }
    std::vector<uint8_t> messages;
    for (int port = 0; port < Ports; ++port) {
        if (wanted[size_t(port)] == m_portValues[size_t(port)])
            continue;
        const auto message = firmata::digitalPort(port, wanted[size_t(port)]);
        messages.insert(messages.end(), message.begin(), message.end());
        m_portValues[size_t(port)] = wanted[size_t(port)];
    }
    return messages;
}

// No message for an unmapped PWM output or an unchanged value.
std::vector<uint8_t> BoardOutputs::analogTo(int index, uint8_t value)
{
    const int pin = m_pins.pwmOutputs[size_t(index)];
    if (pin < 0 || m_pwmValues[size_t(index)] == value)
        return {};
    m_pwmValues[size_t(index)] = value;
    return firmata::analogWrite(pin, value);
}

// Rebuilt from what was sent, not from anything the board reported.
uint8_t BoardOutputs::outputs() const
{
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int pin = m_pins.outputs[size_t(bit)];
        if (pin >= 0 && (m_portValues[size_t(pin / 8)] >> (pin % 8)) & 1)
            value |= uint8_t(1 << bit);
    }
    return value;
}

} // namespace ferrolink
