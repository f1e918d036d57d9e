// The Firmata firmware of an emulated Uno, Nano or Mega, as the protocol
// documents describe StandardFirmata.
#include "emulatedfirmware.h"

#include <string_view>

namespace ferrolink {

namespace {

constexpr int Input = 0, Output = 1, Analog = 2, Pwm = 3, Pullup = 0x0B, Ignore = 0x7F;

// Data bytes after a host's command byte; -1 for sysex.
int dataLength(uint8_t command)
{
    // The high nibble picks the commands that carry a port or channel: 0x93 takes two data bytes,
    // 0xC2 one. Any byte not listed, such as the version query 0xF9, completes on its own.
    switch (command & 0xF0) {
    case 0x90:
    case 0xE0:
        return 2;
    case 0xC0:
    case 0xD0:
        return 1;
    }
    if (command == 0xF0)
        return -1;
    return command == 0xF4 || command == 0xF5 ? 2 : 0;
}

void append(FirmataBytes &out, const FirmataBytes &more)
{
    out.insert(out.end(), more.begin(), more.end());
}

} // namespace

EmulatedFirmware::EmulatedFirmware(Kind kind) : m_kind(kind)
{
    // Uno: 20 pins, channels 0-5 on pins 14-19; Nano: 22 pins, channels 0-7 on pins 14-21; Mega:
    // 70 pins, channels 0-15 on pins 54-69. m_analog always holds 16 values, whatever the kind.
    const int pins = kind == Kind::Mega ? 70 : kind == Kind::Nano ? 22 : 20;
    m_firstAnalog = kind == Kind::Mega ? 54 : 14;
    m_analogCount = kind == Kind::Mega ? 16 : kind == Kind::Nano ? 8 : 6;
    m_modes.assign(size_t(pins), Ignore);
    m_states.assign(size_t(pins), 0);
    m_drive.assign(size_t(pins), Released);
    m_analog.assign(16, 0);
    reset();
}

bool EmulatedFirmware::analogPin(int pin) const
{
    return channelOf(pin) >= 0;
}

int EmulatedFirmware::channelOf(int pin) const
{
    return pin >= m_firstAnalog && pin < m_firstAnalog + m_analogCount ? pin - m_firstAnalog : -1;
}

bool EmulatedFirmware::pwmPin(int pin) const
{
    if (m_kind == Kind::Mega)
        return (pin >= 2 && pin <= 13) || (pin >= 44 && pin <= 46);
    return pin == 3 || pin == 5 || pin == 6 || pin == 9 || pin == 10 || pin == 11;
}

void EmulatedFirmware::reset()
{
    // Pins 0 and 1 are set to Ignore. Replies set by replaceReply and the messages in m_received
    // survive a reset; a half-received message does not.
    for (int pin = 0; pin < pinCount(); ++pin) {
        const bool analogOnly = m_kind == Kind::Nano && pin >= 20;
        m_modes[size_t(pin)] = analogPin(pin) ? Analog : pin >= 2 && !analogOnly ? Output : Ignore;
        m_states[size_t(pin)] = 0;
    }
    m_reportPort.assign(16, false);
    m_reportChannel.assign(16, false);
    m_pending.clear();
}

FirmataBytes EmulatedFirmware::startReport() const
{
    // Version 2.5, then the firmware-name sysex with the same version, each character sent as a
    // 7-bit pair with a 0 high part.
    FirmataBytes out { 0xF9, 2, 5, 0xF0, 0x79, 2, 5 };
    for (char c : std::string_view("Emulated.ino")) {
        out.push_back(uint8_t(c & 0x7F));
        out.push_back(0);
    }
    out.push_back(0xF7);
    return out;
}

FirmataBytes EmulatedFirmware::receive(const uint8_t *bytes, size_t count)
{
    FirmataBytes out;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        // A status byte other than 0xF7 starts a new message and drops an unfinished one; data
        // bytes and a 0xF7 arriving with nothing pending are ignored.
        if (byte & 0x80 && byte != 0xF7)
            m_pending.assign(1, byte);
        else if (!m_pending.empty())
            m_pending.push_back(byte);
        if (m_pending.empty())
            continue;
        const int length = dataLength(m_pending[0]);
        // 0x90 0x05 0x00 completes at three bytes; a sysex completes at its 0xF7, which stays in
        // the message that is recorded and handled.
        if ((length >= 0 && int(m_pending.size()) == length + 1) || (length < 0 && byte == 0xF7)) {
            m_received.push_back(m_pending);
            handle(m_pending, out);
            m_pending.clear();
        }
    }
    return out;
}

void EmulatedFirmware::handle(const FirmataBytes &message, FirmataBytes &out)
{
    const int command = message[0] & 0xF0, low = message[0] & 0x0F;
    // Two 7-bit data bytes form the value: 0x7F, 0x01 gives 127 | 128 = 255.
    const int value = message.size() >= 3 ? message[1] | message[2] << 7 : 0;
    if (message[0] == 0xF9) {
        out.insert(out.end(), { 0xF9, 2, 5 });
    } else if (message[0] == 0xF0) {
        handleSysex(message, out);
    } else if (message[0] == 0xF4 && message[1] < pinCount()) {
        setMode(message[1], message[2], out);
    } else if (command == 0x90) {
        // Bit n of port `low` sets pin low*8+n: 0x91 with value 0x05 sets pins 8 and 10 to 1 and
        // the port's other output or input pins to 0; pins in other modes keep their state.
        for (int pin = low * 8; pin < low * 8 + 8 && pin < pinCount(); ++pin) {
            if (m_modes[size_t(pin)] == Output || m_modes[size_t(pin)] == Input)
                m_states[size_t(pin)] = (value >> (pin % 8)) & 1;
        }
    } else if (command == 0xE0 && low < pinCount() && m_modes[size_t(low)] == Pwm) {
        // Only pins 0-15 can be named here; higher Mega PWM pins are reached through the extended
        // analog sysex below.
        m_states[size_t(low)] = value;
    } else if (command == 0xC0) {
        // Turning a report on answers at once with the current value.
        m_reportChannel[size_t(low)] = message[1] != 0;
        if (message[1])
            append(out, analogReport(low));
    } else if (command == 0xD0) {
        m_reportPort[size_t(low)] = message[1] != 0;
        if (message[1])
            append(out, portReport(low));
    }
}

void EmulatedFirmware::replaceReply(uint8_t id, const FirmataBytes &reply)
{
    (id == 0x6B ? m_capabilities : m_mapping) = reply;
}

void EmulatedFirmware::handleSysex(const FirmataBytes &message, FirmataBytes &out)
{
    // The id counts only when a byte stands between 0xF0 and 0xF7, so F0 F7 alone gets no answer.
    const uint8_t id = message.size() > 2 ? message[1] : 0;
    if (id == 0x6B && !m_capabilities.empty()) {
        append(out, m_capabilities);
    } else if (id == 0x69 && !m_mapping.empty()) {
        append(out, m_mapping);
    } else if (id == 0x6B) {
        out.insert(out.end(), { 0xF0, 0x6C });
        // Each pin lists mode/resolution pairs ended by 0x7F: Uno pin 3 gives 0 1, 0x0B 1, 1 1, 3
        // 8, 0x7F, while pins 0 and 1 give only 0x7F.
        for (int pin = 0; pin < pinCount(); ++pin) {
            const bool analogOnly = m_kind == Kind::Nano && pin >= 20;
            if (pin >= 2 && !analogOnly)
                out.insert(out.end(), { Input, 1, Pullup, 1, Output, 1 });
            if (analogPin(pin))
                out.insert(out.end(), { Analog, 10 });
            if (pwmPin(pin))
                out.insert(out.end(), { Pwm, 8 });
            out.push_back(0x7F);
        }
        out.push_back(0xF7);
    } else if (id == 0x69) {
        out.insert(out.end(), { 0xF0, 0x6A });
        for (int pin = 0; pin < pinCount(); ++pin)
            out.push_back(analogPin(pin) ? uint8_t(channelOf(pin)) : 0x7F);
        out.push_back(0xF7);
    } else if (id == 0x6D && message.size() > 3) {
        const int pin = message[2];
        out.insert(out.end(), { 0xF0, 0x6E, uint8_t(pin) });
        if (pin < pinCount()) {
            const int state = m_states[size_t(pin)];
            // A state above 127 takes a second 7-bit byte: 200 gives 0x48, 0x01. A pin beyond
            // pinCount is answered with its number alone.
            out.insert(out.end(), { uint8_t(m_modes[size_t(pin)]), uint8_t(state & 0x7F) });
            if (state > 0x7F)
                out.push_back(uint8_t(state >> 7));
        }
        out.push_back(0xF7);
    } else if (id == 0x6F && message.size() > 5 && message[2] < pinCount()
               && m_modes[message[2]] == Pwm) {
        // F0 6F pin lsb msb F7 is six bytes; the value is written only to a pin already in PWM
        // mode.
        m_states[message[2]] = message[3] | message[4] << 7;
    }
}

void EmulatedFirmware::setMode(int pin, int mode, FirmataBytes &out)
{
    if (m_modes[size_t(pin)] == Ignore)
        return;
    if (channelOf(pin) >= 0) {
        // For a pin with a channel, the report follows the mode: Analog turns it on and sends a
        // value at once, and any other mode turns it off.
        m_reportChannel[size_t(channelOf(pin))] = mode == Analog;
        if (mode == Analog)
            append(out, analogReport(channelOf(pin)));
    }
    // A Pullup state of 1 makes a released pin read high in readsHigh.
    m_modes[size_t(pin)] = mode;
    m_states[size_t(pin)] = mode == Pullup ? 1 : 0; // setting PWM writes 0
}

bool EmulatedFirmware::readsHigh(int pin) const
{
    const int drive = m_drive[size_t(pin)];
    // A driven pin reads its drive; a released one reads high under a pull-up or when its state is
    // 1.
    return drive == Released ? m_modes[size_t(pin)] == Pullup || m_states[size_t(pin)] == 1
                             : drive == 1;
}

bool EmulatedFirmware::level(int pin) const
{
    const int mode = m_modes[size_t(pin)];
    return (mode == Output || mode == Pwm) && m_states[size_t(pin)] > 0;
}

FirmataBytes EmulatedFirmware::setInput(int pin, int drive)
{
    m_drive[size_t(pin)] = drive;
    // Pin 12 falls in port 1; nothing is sent unless that port is reported.
    return m_reportPort[size_t(pin / 8)] ? portReport(pin / 8) : FirmataBytes();
}

FirmataBytes EmulatedFirmware::portReport(int port) const
{
    int value = 0;
    for (int pin = port * 8; pin < port * 8 + 8 && pin < pinCount(); ++pin) {
        const int mode = m_modes[size_t(pin)];
        // Only Input and Pullup pins set bits; the 8-bit value goes out split 7+1, so pin 12 alone
        // high gives 0x91, 0x10, 0x00.
        if ((mode == Input || mode == Pullup) && readsHigh(pin))
            value |= 1 << (pin % 8);
    }
    return { uint8_t(0x90 | port), uint8_t(value & 0x7F), uint8_t(value >> 7) };
}

FirmataBytes EmulatedFirmware::analogReport(int channel) const
{
    const int value = m_analog[size_t(channel)];
    return { uint8_t(0xE0 | channel), uint8_t(value & 0x7F), uint8_t(value >> 7) };
}

FirmataBytes EmulatedFirmware::sample() const
{
    FirmataBytes out;
    for (int channel = 0; channel < m_analogCount; ++channel) {
        // A channel is reported only while its report is on and its pin is still analog.
        if (m_reportChannel[size_t(channel)] && m_modes[size_t(m_firstAnalog + channel)] == Analog)
            append(out, analogReport(channel));
    }
    return out;
}

} // namespace ferrolink
