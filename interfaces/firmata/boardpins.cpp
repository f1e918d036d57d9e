// What a Firmata board offers, learnt from its capability and analog-mapping
// replies: its pins, the modes of each and the analog channel of each.
#include "boardpins.h"

#include "firmataparser.h"
#include "firmataprotocol.h"

#include <cstdlib>

namespace ferrolink {

bool BoardPins::take(const FirmataMessage &message)
{
    if (message.command != firmata::StartSysex || message.data.empty())
        return false;
    const auto &data = message.data;
    if (data[0] == firmata::CapabilityResponse) {
        // Per pin: (mode, resolution) pairs, ended by 7F.
        m_modes.assign(1, 0);
        for (size_t i = 1; i < data.size(); ++i) {
            if (data[i] == 0x7f) {
                m_modes.push_back(0);
                continue;
            }
            if (data[i] < 32)
                m_modes.back() |= 1u << data[i];
            ++i; // the resolution
        }
        m_modes.pop_back();
        m_haveCapabilities = true;
        return true;
    }
    if (data[0] == firmata::AnalogMappingResponse) {
        m_channels.clear();
        for (size_t i = 1; i < data.size(); ++i)
            m_channels.push_back(data[i] == firmata::NoChannel ? -1 : data[i]);
        m_haveMapping = true;
        return true;
    }
    return false;
}

bool BoardPins::supports(int pin, uint8_t mode) const
{
    return pin >= 0 && pin < pinCount() && mode < 32 && (m_modes[pin] & (1u << mode));
}

int BoardPins::analogChannel(int pin) const
{
    return pin >= 0 && pin < int(m_channels.size()) ? m_channels[pin] : -1;
}

int BoardPins::pinOfChannel(int channel) const
{
    for (int pin = 0; pin < int(m_channels.size()); ++pin) {
        if (m_channels[pin] == channel)
            return pin;
    }
    return -1;
}

BoardPins::Kind BoardPins::kind() const
{
    const uint32_t analogOnly = 1u << firmata::ModeAnalog;
    if (pinCount() == 20)
        return Kind::Uno;
    if (pinCount() == 22 && m_modes[20] == analogOnly && m_modes[21] == analogOnly)
        return Kind::Nano;
    if (pinCount() == 70)
        return Kind::Mega;
    return Kind::Unknown;
}

std::string BoardPins::description() const
{
    static const char *const names[] = { "a board", "an Uno", "a Nano", "a Mega" };
    return std::string(names[int(kind())]) + " (" + std::to_string(pinCount()) + " pins)";
}

int BoardPins::pinOfLabel(const std::string &label) const
{
    if (label.empty())
        return -1;
    const bool analog = label[0] == 'A' || label[0] == 'a';
    const bool digital = label[0] == 'D' || label[0] == 'd';
    const std::string digits = analog || digital ? label.substr(1) : label;
    if (digits.empty() || digits.size() > 3
        || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int number = std::atoi(digits.c_str());
    if (analog)
        return pinOfChannel(number);
    return number < pinCount() ? number : -1;
}

std::string BoardPins::labelOf(int pin) const
{
    const int channel = analogChannel(pin);
    return channel >= 0 ? "A" + std::to_string(channel) : "D" + std::to_string(pin);
}

} // namespace ferrolink
