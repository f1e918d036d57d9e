// Splits the bytes a Firmata board sends into messages, across reads.
#ifndef FERROLINK_FIRMATAPARSER_H
#define FERROLINK_FIRMATAPARSER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ferrolink {

// One message: its command byte (with the port or channel in the low nibble
// for the channel messages) and its data bytes; for a sysex message the
// command is F0 and data starts with the sysex identifier.
struct FirmataMessage
{
    uint8_t command = 0;
    std::vector<uint8_t> data;

    // The 14-bit value of data bytes `at` and `at + 1`, low 7 bits first.
    int value14(size_t at = 0) const
    {
        return data.size() > at + 1 ? (data[at] & 0x7f) | ((data[at + 1] & 0x7f) << 7) : 0;
    }
};

class FirmataParser
{
public:
    using Handler = std::function<void(const FirmataMessage &)>;

    // Hands every message completed by `bytes` to `handler`. A command byte
    // ends whatever was incomplete; data bytes with no command are skipped.
    void feed(const uint8_t *bytes, size_t count, const Handler &handler);
    void reset();

private:
    static constexpr size_t MaxSysex = 4096;
    FirmataMessage m_message;
    size_t m_wanted = 0; // data bytes the current message still needs
    bool m_inMessage = false;
};

} // namespace ferrolink

#endif
