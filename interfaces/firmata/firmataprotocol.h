// The Firmata messages the driver sends and reads: command bytes, pin modes
// and the encoders of the few messages a host writes.
#ifndef FERROLINK_FIRMATAPROTOCOL_H
#define FERROLINK_FIRMATAPROTOCOL_H

#include <cstdint>
#include <vector>

namespace ferrolink::firmata {

using Bytes = std::vector<uint8_t>;

// Command bytes (the top bit set); the low nibble of the first four is a port
// or channel.
constexpr uint8_t AnalogMessage = 0xE0;
constexpr uint8_t DigitalMessage = 0x90;
constexpr uint8_t ReportAnalog = 0xC0;
constexpr uint8_t ReportDigital = 0xD0;
constexpr uint8_t SetPinMode = 0xF4;
constexpr uint8_t StartSysex = 0xF0;
constexpr uint8_t EndSysex = 0xF7;
constexpr uint8_t ReportVersion = 0xF9;

// Sysex identifiers.
constexpr uint8_t AnalogMappingQuery = 0x69;
constexpr uint8_t AnalogMappingResponse = 0x6A;
constexpr uint8_t CapabilityQuery = 0x6B;
constexpr uint8_t CapabilityResponse = 0x6C;
constexpr uint8_t PinStateQuery = 0x6D;
constexpr uint8_t PinStateResponse = 0x6E;
constexpr uint8_t ExtendedAnalog = 0x6F;

// Pin modes.
constexpr uint8_t ModeInput = 0x00;
constexpr uint8_t ModeOutput = 0x01;
constexpr uint8_t ModeAnalog = 0x02;
constexpr uint8_t ModePwm = 0x03;
constexpr uint8_t ModePullup = 0x0B;

// The analog-mapping reply's mark of a pin without an analog channel.
constexpr uint8_t NoChannel = 0x7F;

inline Bytes sysex(uint8_t id, Bytes data = {})
{
    data.insert(data.begin(), { StartSysex, id });
    data.push_back(EndSysex);
    return data;
}

// Port `port` (pins 8*port .. 8*port+7) takes `value`, low bit first.
inline Bytes digitalPort(int port, uint8_t value)
{
    return { uint8_t(DigitalMessage | (port & 0x0f)), uint8_t(value & 0x7f), uint8_t(value >> 7) };
}

// The PWM value of `pin`: the short form for pins 0..15, else the sysex.
inline Bytes analogWrite(int pin, int value)
{
    const auto low = uint8_t(value & 0x7f), high = uint8_t((value >> 7) & 0x7f);
    if (pin < 16)
        return { uint8_t(AnalogMessage | pin), low, high };
    return sysex(ExtendedAnalog, { uint8_t(pin), low, high });
}

inline Bytes pinMode(int pin, uint8_t mode)
{
    return { SetPinMode, uint8_t(pin), mode };
}

} // namespace ferrolink::firmata

#endif
