// The box described for Home Assistant's MQTT discovery.
#ifndef FERROLINK_MQTTDISCOVERY_H
#define FERROLINK_MQTTDISCOVERY_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace ferrolink {

// One retained config per entity at PREFIX/COMPONENT/ferrolink_NAME/OBJECT/config:
// eight switches output_0..7, eight binary sensors input_0..7, two sensors
// analog_1 and analog_2, two numbers analog_output_1 and analog_output_2,
// all of one device.
class MqttDiscovery
{
public:
    // `base` is ferrolink/NAME; `model` names the interface.
    MqttDiscovery(const QString &prefix, const QString &name, const QString &base,
                  const QString &model, const QString &version);

    // The prefix's own status topic, where Home Assistant says "online".
    QString statusTopic() const { return m_prefix + QStringLiteral("/status"); }
    // Every config topic with its JSON.
    QList<QPair<QString, QByteArray>> configs() const;

private:
    QPair<QString, QByteArray> entity(const QString &component, const QString &object,
                                      const QString &label, const QString &state,
                                      bool commanded) const;

    QString m_prefix;
    QString m_name;
    QString m_base;
    QString m_model;
    QString m_version;
};

} // namespace ferrolink

#endif
