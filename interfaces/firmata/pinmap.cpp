// Which pin of a Firmata board carries each line of the interface: the
// default map of each board, the person's changes to it, and the check that
// the board has every pin the map needs.
#include "pinmap.h"

#include "boardpins.h"
#include "firmataprotocol.h"

#include <sstream>

namespace ferrolink {

namespace {

// Each group has one label per line, with "" where the line has no pin; resolveGroup turns "" into
// -1.
struct DefaultMap
{
    std::array<const char *, 8> outputs, inputs;
    std::array<const char *, 2> analogInputs, pwmOutputs;
};

// The same wiring serves output bits 0..7 and input bits 0..5 on the Uno and
// the Nano; the Nano's analog-only A6/A7 free A0/A1 for input bits 6 and 7.
const DefaultMap unoMap { { "D2", "D3", "D4", "D7", "D8", "D9", "D10", "D11" },
                          { "D12", "D13", "A2", "A3", "A4", "A5", "", "" },
                          { "A0", "A1" },
                          { "D5", "D6" } };
// Takes the Uno's outputs; unoMap is defined earlier in this file, so it is already set when this
// copy is made.
const DefaultMap nanoMap { unoMap.outputs,
                           { "D12", "D13", "A2", "A3", "A4", "A5", "A0", "A1" },
                           { "A6", "A7" },
                           { "D5", "D6" } };
const DefaultMap megaMap { { "D22", "D23", "D24", "D25", "D26", "D27", "D28", "D29" },
                           { "D30", "D31", "D32", "D33", "D34", "D35", "D36", "D37" },
                           { "A0", "A1" },
                           { "D5", "D6" } };

// Any kind other than Nano or Mega gets the Uno map.
const DefaultMap &defaultMap(BoardPins::Kind kind)
{
    switch (kind) {
    case BoardPins::Kind::Nano:
        return nanoMap;
    case BoardPins::Kind::Mega:
        return megaMap;
    default:
        return unoMap;
    }
}

// Splits `text` at commas into at most N labels, with "-" becoming "" (no pin); slots past the
// last entry keep what `labels` held. Fails for more than N entries or for none, as with an empty
// text. Example: "D2,-,A0" with N=8 fills D2, "", A0 and leaves five slots untouched.
template<size_t N> bool parseLabels(const std::string &text, std::array<std::string, N> &labels)
{
    std::istringstream in(text);
    std::string label;
    size_t i = 0;
    while (std::getline(in, label, ',')) {
        if (i == N)
            return false;
        labels[i++] = label == "-" ? std::string() : label;
    }
    return i > 0;
}

template<size_t N, typename Labels>
bool resolveGroup(const BoardPins &board, const Labels &labels, uint8_t mode, const char *line,
                  int first, std::array<int, N> &pins, std::string &error)
{
    // Each line starts at -1, so a line with no label has no pin. The first label the board lacks
    // in `mode` ends the group, with the line numbered from `first`: D99 as the third input gives
    // "has no pin D99 for input bit 2".
    for (size_t i = 0; i < N; ++i) {
        pins[i] = -1;
        const std::string label = labels[i] ? labels[i] : "";
        if (label.empty())
            continue;
        pins[i] = board.pinOfLabel(label);
        if (!board.supports(pins[i], mode)) {
            error = "has no pin " + label + " for " + line + " " + std::to_string(int(i) + first);
            return false;
        }
    }
    return true;
}

// The pointers point into `labels`, so they hold only while those strings live unchanged; resolve
// uses them within its own call.
template<size_t N> std::array<const char *, N> pointers(const std::array<std::string, N> &labels)
{
    std::array<const char *, N> result {};
    for (size_t i = 0; i < N; ++i)
        result[i] = labels[i].c_str();
    return result;
}

} // namespace

bool PinMap::change(const std::string &key, const std::string &labels, std::string &error)
{
    // Both arrays start empty, so lines the text leaves out get no pin. An unknown key or an
    // unreadable list keeps ok false and leaves every group as it was.
    Labels8 eight;
    Labels2 two;
    bool ok = false;
    if (key == "out" && (ok = parseLabels(labels, eight)))
        m_outputs = eight;
    else if (key == "in" && (ok = parseLabels(labels, eight)))
        m_inputs = eight;
    else if (key == "ain" && (ok = parseLabels(labels, two)))
        m_analogInputs = two;
    else if (key == "pwm" && (ok = parseLabels(labels, two)))
        m_pwmOutputs = two;
    if (!ok)
        error = "cannot read the pins " + key + "=" + labels;
    return ok;
}

std::optional<ResolvedPins> PinMap::resolve(const BoardPins &board, bool pullup,
                                            std::string &error) const
{
    // A changed group replaces the whole default group, not single lines.
    DefaultMap map = defaultMap(board.kind());
    if (m_outputs)
        map.outputs = pointers(*m_outputs);
    if (m_inputs)
        map.inputs = pointers(*m_inputs);
    if (m_analogInputs)
        map.analogInputs = pointers(*m_analogInputs);
    if (m_pwmOutputs)
        map.pwmOutputs = pointers(*m_pwmOutputs);

    ResolvedPins pins;
    // Input pins must support pull-up mode when pullup is set, and plain input otherwise.
    const uint8_t inputMode = pullup ? firmata::ModePullup : firmata::ModeInput;
    // The groups are checked in order, and the first missing pin stops the check, so error names
    // only that one.
    if (resolveGroup(board, map.outputs, firmata::ModeOutput, "output bit", 0, pins.outputs, error)
        && resolveGroup(board, map.inputs, inputMode, "input bit", 0, pins.inputs, error)
        && resolveGroup(board, map.analogInputs, firmata::ModeAnalog, "analog input", 1,
                        pins.analogInputs, error)
        && resolveGroup(board, map.pwmOutputs, firmata::ModePwm, "analog output", 1,
                        pins.pwmOutputs, error))
        return pins;
    return std::nullopt;
}

} // namespace ferrolink
