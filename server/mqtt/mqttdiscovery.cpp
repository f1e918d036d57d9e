// Home Assistant's discovery configs of the box: JSON, one per entity.
#include "mqttdiscovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ferrolink {

MqttDiscovery::MqttDiscovery(const QString &prefix, const QString &name, const QString &base,
                             const QString &model, const QString &version)
    : m_prefix(prefix), m_name(name), m_base(base), m_model(model), m_version(version)
{
}

// Gives 20 configs in a fixed order: switches 0-7, binary sensors 0-7, then the two sensors and
// the two numbers, numbered 1-2 like the analog channels that commands accept.
QList<QPair<QString, QByteArray>> MqttDiscovery::configs() const
{
    QList<QPair<QString, QByteArray>> all;
    for (int n = 0; n < 8; ++n)
        all.append(entity(QStringLiteral("switch"), QStringLiteral("output_%1").arg(n),
                          QStringLiteral("Output %1").arg(n), QStringLiteral("output/%1").arg(n),
                          true));
    for (int n = 0; n < 8; ++n)
        all.append(entity(QStringLiteral("binary_sensor"), QStringLiteral("input_%1").arg(n),
                          QStringLiteral("Input %1").arg(n), QStringLiteral("input/%1").arg(n),
                          false));
    for (int n = 1; n <= 2; ++n)
        all.append(entity(QStringLiteral("sensor"), QStringLiteral("analog_%1").arg(n),
                          QStringLiteral("Analog %1").arg(n), QStringLiteral("analog/%1").arg(n),
                          false));
    for (int n = 1; n <= 2; ++n)
        all.append(entity(QStringLiteral("number"), QStringLiteral("analog_output_%1").arg(n),
                          QStringLiteral("Analog output %1").arg(n),
                          QStringLiteral("analog-output/%1").arg(n), true));
    return all;
}

// For example, with prefix homeassistant, name kitchen and base ferrolink/kitchen, output 3 goes
// to homeassistant/switch/ferrolink_kitchen/output_3/config, with state topic
// ferrolink/kitchen/output/3 and command topic ferrolink/kitchen/output/3/set.
QPair<QString, QByteArray> MqttDiscovery::entity(const QString &component, const QString &object,
                                                 const QString &label, const QString &state,
                                                 bool commanded) const
{
    // The same node string goes into each unique_id and into the device identifiers, so all 20
    // entities group under one device and stay distinct from those of a box with another name.
    const QString node = QStringLiteral("ferrolink_") + m_name;
    QJsonObject config {
        { QStringLiteral("name"), label },
        { QStringLiteral("unique_id"), node + u'_' + object },
        { QStringLiteral("state_topic"), m_base + u'/' + state },
        { QStringLiteral("availability_topic"), m_base + QStringLiteral("/status") },
        { QStringLiteral("device"),
          QJsonObject { { QStringLiteral("identifiers"), QJsonArray { node } },
                        { QStringLiteral("name"), m_name },
                        { QStringLiteral("manufacturer"), QStringLiteral("Ferrolink") },
                        { QStringLiteral("model"), m_model },
                        { QStringLiteral("sw_version"), m_version } } },
    };
    // The command topic is the state topic plus /set, which is exactly the output/N/set and
    // analog-output/N/set forms that MqttCommand::parse accepts.
    if (commanded)
        config.insert(QStringLiteral("command_topic"),
                      m_base + u'/' + state + QStringLiteral("/set"));
    // ON and OFF match what the outputs accept as commands, and are declared so that Home
    // Assistant reads and sends these words.
    if (component == QLatin1String("switch") || component == QLatin1String("binary_sensor")) {
        config.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
        config.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
    } else if (component == QLatin1String("sensor")) {
        config.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
    } else {
        config.insert(QStringLiteral("min"), 0);
        config.insert(QStringLiteral("max"), 255);
        config.insert(QStringLiteral("step"), 1);
        config.insert(QStringLiteral("mode"), QStringLiteral("slider"));
    }
    const QString topic
        = m_prefix + u'/' + component + u'/' + node + u'/' + object + QStringLiteral("/config");
    // The JSON is compact, so each config goes out as a single line with no whitespace.
    return { topic, QJsonDocument(config).toJson(QJsonDocument::Compact) };
}

} // namespace ferrolink
