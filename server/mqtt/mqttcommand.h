// A command that came in over MQTT, read from its topic and payload.
#ifndef FERROLINK_MQTTCOMMAND_H
#define FERROLINK_MQTTCOMMAND_H

#include <QByteArray>
#include <QString>

namespace ferrolink {

// One command below the box's base topic:
//   outputs/set               0-255          all eight outputs
//   output/N/set  (N 0-7)     ON, OFF, TOGGLE, 1, 0, true, false (any case)
//   analog-output/N/set (N 1-2)  0-255
// Numbers are plain decimal; blanks around a payload are ignored. Anything
// else, a payload over MaxPayload bytes or a retained message, is refused:
// problem() then says why in one line.
class MqttCommand
{
public:
    enum Kind { Refused, Outputs, Output, AnalogOutput };
    static constexpr int MaxPayload = 64;

    static MqttCommand parse(const QString &subtopic, const QByteArray &payload, bool retained);

    Kind kind() const { return m_kind; }
    // The output (0-7) or analog output (1-2) the command names.
    int channel() const { return m_channel; }
    // The value to write: the byte, the analog value, or 0/1 for an output.
    int value() const { return m_value; }
    bool toggles() const { return m_toggle; }
    QString problem() const { return m_problem; }

    // The output byte that carrying out an Output command on `outputs` gives.
    int applyTo(int outputs) const;

private:
    static MqttCommand refused(const QString &problem);
    static int number(const QByteArray &text, int highest);

    Kind m_kind = Refused;
    int m_channel = 0;
    int m_value = 0;
    bool m_toggle = false;
    QString m_problem;
};

} // namespace ferrolink

#endif
