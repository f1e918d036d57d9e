// What a Firmata board offers, learnt from its capability and analog-mapping
// replies: its pins, the modes of each and the analog channel of each.
#ifndef FERROLINK_BOARDPINS_H
#define FERROLINK_BOARDPINS_H

#include <cstdint>
#include <string>
#include <vector>

namespace ferrolink {

struct FirmataMessage;

class BoardPins
{
public:
    enum class Kind { Unknown, Uno, Nano, Mega };

    // Takes in the capability reply (F0 6C ...) or the analog-mapping reply
    // (F0 6A ...); other messages are ignored. True when it was one of them.
    bool take(const FirmataMessage &message);
    bool complete() const { return m_haveCapabilities && m_haveMapping; }
    // What makes no sense in the replies, naming the pin ("gives pin 14 the
    // analog channel 20"); "" when they make sense. Nothing the board sends
    // is used before this is asked: pins past 127, channels past 15 and
    // resolutions outside 1..16 bits are refused here.
    std::string problem() const;

    int pinCount() const { return int(m_modes.size()); }
    bool supports(int pin, uint8_t mode) const;
    int analogChannel(int pin) const; // -1 when the pin has none
    int pinOfChannel(int channel) const; // -1 when no pin has it
    int analogResolution(int pin) const; // bits of its readings, 1..16
    Kind kind() const;
    // "an Uno (20 pins)", for messages.
    std::string description() const;

    // The pin a label names: "D13" or "13" (a pin number), "A0" (the pin of
    // analog channel 0); -1 when the label names no pin of this board.
    int pinOfLabel(const std::string &label) const;
    // The board's name for `pin`: "A0" for an analog pin, else "D7".
    std::string labelOf(int pin) const;

private:
    static constexpr int MaxPins = 128; // a pin is one data byte
    static constexpr int MaxChannels = 16; // a channel is the low nibble of a command
    void takeCapabilities(const std::vector<uint8_t> &data);

    std::vector<uint32_t> m_modes; // bit m set: the pin supports mode m (< 32)
    std::vector<int> m_channels;
    std::vector<int> m_resolutions; // of analog mode, 0 for a pin without it
    std::string m_problem; // in the replies themselves
    bool m_haveCapabilities = false;
    bool m_haveMapping = false;
};

} // namespace ferrolink

#endif
