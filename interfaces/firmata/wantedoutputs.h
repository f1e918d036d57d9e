// The outputs the Firmata driver holds on the board: written by the
// program, or found on the board while the program had written none yet.
#ifndef FERROLINK_WANTEDOUTPUTS_H
#define FERROLINK_WANTEDOUTPUTS_H

#include <array>
#include <cstdint>

namespace ferrolink {

struct WantedOutputs
{
    uint8_t digital = 0;
    std::array<uint8_t, 2> analog {};

    void setDigital(int value)
    {
        digital = uint8_t(value & 0xff);
        m_digitalKnown = true;
    }
    // `index` 0 or 1; the value held to 0..255.
    void setAnalog(size_t index, int value)
    {
        analog[index] = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
        m_analogKnown[index] = true;
    }
    // What a board holds, for the outputs the program has not written yet.
    void adoptUnknown(uint8_t boardDigital, const std::array<uint8_t, 2> &boardAnalog)
    {
        if (!m_digitalKnown)
            setDigital(boardDigital);
        for (size_t i = 0; i < 2; ++i) {
            if (!m_analogKnown[i])
                setAnalog(i, boardAnalog[i]);
        }
    }

private:
    bool m_digitalKnown = false;
    std::array<bool, 2> m_analogKnown {};
};

} // namespace ferrolink

#endif
