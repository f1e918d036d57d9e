// Reads an MQTT command's topic and payload; refuses every form it does not know.
#include "mqttcommand.h"

#include <QStringList>

namespace ferrolink {

// The checks run in a fixed order: a retained message is refused before its size is looked at, and
// an oversized payload before its topic, so each refusal names the first rule broken.
MqttCommand MqttCommand::parse(const QString &subtopic, const QByteArray &payload, bool retained)
{
    if (retained)
        return refused(QStringLiteral("retained commands are not carried out"));
    if (payload.size() > MaxPayload)
        return refused(QStringLiteral("payload over %1 bytes").arg(MaxPayload));
    const QByteArray text = payload.trimmed();
    const QStringList parts = subtopic.split(u'/');
    MqttCommand command;
    if (subtopic == QLatin1String("outputs/set")) {
        command.m_kind = Outputs;
        command.m_value = number(text, 255);
    } else if (parts.size() == 3 && parts[2] == QLatin1String("set")
               && (parts[0] == QLatin1String("output")
                   || parts[0] == QLatin1String("analog-output"))) {
        const bool digital = parts[0] == QLatin1String("output");
        command.m_kind = digital ? Output : AnalogOutput;
        // The channel goes through number() too, so "output/08/set" gives 8, which is over 7, and
        // is refused; "output/007/set" is taken as 7.
        command.m_channel = number(parts[1].toUtf8(), digital ? 7 : 2);
        // Analog outputs start at 1, so "analog-output/0/set" gets 0 from number() and is refused
        // here; left(16) keeps a long bad channel from filling the log line.
        if (command.m_channel < (digital ? 0 : 1))
            return refused(
                digital ? QStringLiteral("no output %1 (0 to 7)").arg(parts[1].left(16))
                        : QStringLiteral("no analog output %1 (1 or 2)").arg(parts[1].left(16)));
        if (!digital) {
            command.m_value = number(text, 255);
        } else {
            const QByteArray word = text.toLower();
            command.m_toggle = word == "toggle";
            // TOGGLE sets the value to 0 only so that it passes the check below; applyTo() then
            // uses m_toggle, not the value.
            command.m_value = (word == "on" || word == "1" || word == "true") ? 1
                : (word == "off" || word == "0" || word == "false")           ? 0
                : command.m_toggle                                            ? 0
                                                                              : -1;
            if (command.m_value < 0)
                return refused(QStringLiteral("not ON, OFF or TOGGLE"));
        }
    } else {
        return refused(QStringLiteral("no such command"));
    }
    // This check is reached only by outputs/set and the analog outputs, whose value is -1 when it
    // is not a plain number up to 255.
    if (command.m_value < 0)
        return refused(QStringLiteral("not a number from 0 to 255"));
    return command;
}

int MqttCommand::applyTo(int outputs) const
{
    // For example, channel 3 turns outputs 0x05 into 0x0D on TOGGLE or ON, and leaves 0x05 as it
    // is on OFF.
    const int bit = 1 << m_channel;
    if (m_toggle)
        return outputs ^ bit;
    return m_value ? (outputs | bit) : (outputs & ~bit);
}

MqttCommand MqttCommand::refused(const QString &problem)
{
    MqttCommand command;
    command.m_problem = problem;
    return command;
}

// A plain decimal number from 0 to `highest`, else -1.
int MqttCommand::number(const QByteArray &text, int highest)
{
    // At most three digits keeps toInt() far from overflow, and the digit loop refuses signs, so
    // "-1", "+5" and "0255" give -1.
    if (text.isEmpty() || text.size() > 3)
        return -1;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
    }
    const int value = text.toInt();
    return value <= highest ? value : -1;
}

} // namespace ferrolink
