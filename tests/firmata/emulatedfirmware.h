// The Firmata firmware of an emulated Uno, Nano or Mega, as the protocol
// documents describe StandardFirmata: it takes the host's bytes and answers
// them, and keeps the pins' modes, values and reports for the tests.
#ifndef FERROLINK_EMULATEDFIRMWARE_H
#define FERROLINK_EMULATEDFIRMWARE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ferrolink {

using FirmataBytes = std::vector<uint8_t>;

class EmulatedFirmware
{
public:
    enum class Kind { Uno, Nano, Mega };
    // Released: an input pin nobody drives reads its pull-up.
    static constexpr int Released = -1;

    explicit EmulatedFirmware(Kind kind);

    // The configuration after a reset: analog pins in analog mode, the other
    // pins outputs at 0, nothing reported. What the world drives stays.
    void reset();
    // The version report and firmware name sent when the firmware starts.
    FirmataBytes startReport() const;
    // Sends `reply` instead of its own answer to the sysex query `id`
    // (nothing changes while `reply` is empty).
    void replaceReply(uint8_t id, const FirmataBytes &reply);
    // Takes the host's bytes; returns the board's answers.
    FirmataBytes receive(const uint8_t *bytes, size_t count);
    // The reports of one sampling interval.
    FirmataBytes sample() const;
    // Drives input `pin` high (1), low (0) or releases it; returns the port
    // report this causes, if its port is reported.
    FirmataBytes setInput(int pin, int drive);
    void setAnalog(int channel, int value) { m_analog[size_t(channel)] = value; }

    int pinCount() const { return int(m_modes.size()); }
    int mode(int pin) const { return m_modes[size_t(pin)]; }
    bool level(int pin) const; // an output's level, PWM above 0 counts as high
    int pwm(int pin) const { return m_modes[size_t(pin)] == 3 ? m_states[size_t(pin)] : 0; }
    // Every message the host sent since the last clear.
    const std::vector<FirmataBytes> &received() const { return m_received; }
    void clearReceived() { m_received.clear(); }

private:
    bool analogPin(int pin) const;
    int channelOf(int pin) const;
    bool pwmPin(int pin) const;
    bool readsHigh(int pin) const;
    void handle(const FirmataBytes &message, FirmataBytes &out);
    void handleSysex(const FirmataBytes &message, FirmataBytes &out);
    void setMode(int pin, int mode, FirmataBytes &out);
    FirmataBytes portReport(int port) const;
    FirmataBytes analogReport(int channel) const;

    Kind m_kind;
    int m_firstAnalog = 14;
    int m_analogCount = 6;
    std::vector<int> m_modes, m_states, m_drive;
    std::vector<int> m_analog;
    std::vector<bool> m_reportPort, m_reportChannel;
    FirmataBytes m_pending; // the host's message being received
    FirmataBytes m_capabilities, m_mapping; // replies in place of its own
    std::vector<FirmataBytes> m_received;
};

} // namespace ferrolink

#endif
