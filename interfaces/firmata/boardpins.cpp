// What a Firmata board offers, learnt from its capability and analog-mapping
// replies: its pins, the modes of each and the analog channel of each.
#include "boardpins.h"

#include "firmataparser.h"
#include "firmataprotocol.h"

#include <cstdlib>

namespace ferrolink {

// `data[0]` is the sysex command byte and tells the two replies apart.
bool BoardPins::take(const FirmataMessage &message)
{
    if (message.command != firmata::StartSysex || message.data.empty())
        return false;
    const auto &data = message.data;
    if (data[0] == firmata::CapabilityResponse) {
        takeCapabilities(data);
        return true;
    }
    if (data[0] == firmata::AnalogMappingResponse) {
        m_channels.clear();
        // Byte i is the channel of pin i - 1. A channel of 16 or more, or one already given to an
        // earlier pin, records the first problem and ends the loop. The offending entry is still
        // stored.
        for (size_t i = 1; i < data.size() && m_problem.empty(); ++i) {
            const int pin = int(i) - 1;
            if (data[i] != firmata::NoChannel && data[i] >= MaxChannels)
                m_problem = "gives pin " + std::to_string(pin) + " the analog channel "
                    + std::to_string(data[i]);
            else if (data[i] != firmata::NoChannel && pinOfChannel(data[i]) >= 0)
                m_problem = "gives the analog channel " + std::to_string(data[i]) + " to pins "
                    + std::to_string(pinOfChannel(data[i])) + " and " + std::to_string(pin);
            // A pin without a channel is stored as -1, which `analogChannel` and `pinOfChannel`
            // treat as none.
            m_channels.push_back(data[i] == firmata::NoChannel ? -1 : data[i]);
        }
        m_haveMapping = true;
        return true;
    }
    return false;
}

// Per pin: (mode, resolution) pairs, ended by 7F.
void BoardPins::takeCapabilities(const std::vector<uint8_t> &data)
{
    // Starts with one open entry for pin 0. Each 7F closes the current pin by opening the next,
    // and the final `pop_back` drops the entry opened after the last 7F. For instance, "00 01 7F
    // 02 0A 7F" gives pin 0 with mode 0 and pin 1 with mode 2.
    m_modes.assign(1, 0);
    m_resolutions.assign(1, 0);
    for (size_t i = 1; i < data.size() && m_problem.empty(); ++i) {
        const int pin = int(m_modes.size()) - 1;
        if (pin >= MaxPins) {
            m_problem = "reports more than " + std::to_string(MaxPins) + " pins";
        } else if (data[i] == 0x7f) {
            m_modes.push_back(0);
            m_resolutions.push_back(0);
        } else if (i + 1 >= data.size()) {
            m_problem = "breaks off its capabilities at pin " + std::to_string(pin);
        } else {
            // `++i` consumes the resolution byte of the pair.
            const uint8_t mode = data[i], bits = data[++i];
            const bool measured = mode == firmata::ModeAnalog || mode == firmata::ModePwm;
            if (measured && (bits < 1 || bits > 16))
                m_problem = "gives pin " + std::to_string(pin) + " a resolution of "
                    + std::to_string(bits) + " bits";
            // Modes of 32 or more do not fit the mask and are not recorded; a resolution is kept
            // only for analog mode.
            if (mode < 32)
                m_modes.back() |= 1u << mode;
            if (mode == firmata::ModeAnalog)
                m_resolutions.back() = bits;
        }
    }
    m_modes.pop_back();
    m_resolutions.pop_back();
    m_haveCapabilities = true;
}

// A problem found while parsing wins; otherwise an analog-capable pin without a channel is
// reported. This is computed again on each call.
std::string BoardPins::problem() const
{
    if (!m_problem.empty())
        return m_problem;
    for (int pin = 0; pin < pinCount(); ++pin) {
        if (supports(pin, firmata::ModeAnalog) && analogChannel(pin) < 0)
            return "marks pin " + std::to_string(pin) + " analog but gives it no analog channel";
    }
    return {};
}

// Falls back to 10 bits for a pin out of range or without an analog resolution.
int BoardPins::analogResolution(int pin) const
{
    return pin >= 0 && pin < int(m_resolutions.size()) && m_resolutions[size_t(pin)] > 0
        ? m_resolutions[size_t(pin)]
        : 10;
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

// Decided by pin count alone, except for a Nano, which also needs pins 20 and 21 to support analog
// mode only.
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
    // Indexed in the order of `Kind`, so Unknown gives "a board".
    static const char *const names[] = { "a board", "an Uno", "a Nano", "a Mega" };
    return std::string(names[int(kind())]) + " (" + std::to_string(pinCount()) + " pins)";
}

// "A3" gives the pin of channel 3 and "d13" or "13" gives 13 when the board has more than 13 pins.
// A bare "A", more than three digits or any non-digit gives -1. Analog numbers need no pin-count
// check, since `pinOfChannel` only finds mapped channels.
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

// A pin with an analog channel is always named by it, even when it is used digitally, so
// `pinOfLabel` of the result gives the pin back.
std::string BoardPins::labelOf(int pin) const
{
    const int channel = analogChannel(pin);
    return channel >= 0 ? "A" + std::to_string(channel) : "D" + std::to_string(pin);
}

} // namespace ferrolink
