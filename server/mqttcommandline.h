// halvex's MQTT options: --mqtt and the --mqtt-... options that go with it.
#ifndef FERROLINK_MQTTCOMMANDLINE_H
#define FERROLINK_MQTTCOMMANDLINE_H

#include "mqttoptions.h"

#include <QCommandLineOption>
#include <QString>

#include <optional>

class QCommandLineParser;

namespace ferrolink {

// The options of the MQTT bridge on halvex's command line. Without --mqtt
// there is no bridge, and every other --mqtt-... option is a usage error.
class MqttCommandLine
{
public:
    MqttCommandLine();

    void addTo(QCommandLineParser &parser) const;
    // Takes the options from `parser` once it has parsed; returns what is
    // wrong with them as one sentence ("" when nothing is).
    QString read(const QCommandLineParser &parser);
    // The bridge's settings; none without --mqtt.
    const std::optional<MqttOptions> &options() const { return m_options; }

private:
    QString readExtras(const QCommandLineParser &parser, MqttOptions &options) const;

    QCommandLineOption m_url;
    QCommandLineOption m_name;
    QCommandLineOption m_caFile;
    QCommandLineOption m_passwordFile;
    QCommandLineOption m_discovery;
    QCommandLineOption m_poll;
    std::optional<MqttOptions> m_options;
};

} // namespace ferrolink

#endif
