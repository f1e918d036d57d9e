// Splits the bytes a Firmata board sends into messages, across reads.
#include "firmataparser.h"

#include "firmataprotocol.h"

namespace ferrolink {

namespace {

// Data bytes that follow a command byte; -1 for sysex (up to F7), 0 for
// commands this parser does not know (their data is skipped).
int dataLength(uint8_t command)
{
    switch (command & 0xf0) {
    case firmata::AnalogMessage:
    case firmata::DigitalMessage:
        return 2;
    case firmata::ReportAnalog:
    case firmata::ReportDigital:
        return 1;
    default:
        break;
    }
    switch (command) {
    case firmata::StartSysex:
        return -1;
    case firmata::ReportVersion:
    case firmata::SetPinMode:
        return 2;
    default:
        return 0;
    }
}

} // namespace

void FirmataParser::feed(const uint8_t *bytes, size_t count, const Handler &handler)
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (byte & 0x80) {
            if (byte == firmata::EndSysex) {
                if (m_inMessage && m_message.command == firmata::StartSysex)
                    handler(m_message);
                m_inMessage = false;
                continue;
            }
            const int length = dataLength(byte);
            m_message.command = byte;
            m_message.data.clear();
            m_inMessage = length != 0;
            m_wanted = length > 0 ? size_t(length) : 0;
            continue;
        }
        if (!m_inMessage)
            continue;
        if (m_message.command == firmata::StartSysex) {
            if (m_message.data.size() < MaxSysex)
                m_message.data.push_back(byte);
            continue;
        }
        m_message.data.push_back(byte);
        if (--m_wanted == 0) {
            handler(m_message);
            m_inMessage = false;
        }
    }
}

void FirmataParser::reset()
{
    m_inMessage = false;
    m_message.data.clear();
}

} // namespace ferrolink
