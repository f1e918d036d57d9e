// Which pin of a Firmata board carries each line of the interface: the
// default map of each board, the person's changes to it, and the check that
// the board has every pin the map needs.
#ifndef FERROLINK_PINMAP_H
#define FERROLINK_PINMAP_H

#include <array>
#include <optional>
#include <string>

namespace ferrolink {

class BoardPins;

// The pins of one board, -1 where a line has none.
struct ResolvedPins
{
    std::array<int, 8> outputs {};
    std::array<int, 8> inputs {};
    std::array<int, 2> analogInputs {};
    std::array<int, 2> pwmOutputs {};
};

class PinMap
{
public:
    // Changes one group of lines: `key` is out, in, ain or pwm, `labels` a
    // comma-separated list of pin labels (D7, A0, 13) or "-" for none, the
    // first for bit 0 or channel 1; lines left out have no pin. False with
    // `error` set when the key or a label is not understood.
    bool change(const std::string &key, const std::string &labels, std::string &error);

    // The pins on `board`: the default map of its kind with the changes;
    // nothing, with `error` saying which pin is missing, when the board lacks
    // a pin the map needs (in the mode it needs it, a pull-up with `pullup`).
    std::optional<ResolvedPins> resolve(const BoardPins &board, bool pullup,
                                        std::string &error) const;

private:
    using Labels8 = std::array<std::string, 8>;
    using Labels2 = std::array<std::string, 2>;
    std::optional<Labels8> m_outputs, m_inputs;
    std::optional<Labels2> m_analogInputs, m_pwmOutputs;
};

} // namespace ferrolink

#endif
