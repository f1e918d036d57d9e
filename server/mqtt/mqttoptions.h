// What halvex is told about its broker: the address, the credentials, the box's name.
#ifndef FERROLINK_MQTTOPTIONS_H
#define FERROLINK_MQTTOPTIONS_H

#include <QString>

namespace ferrolink {

// The settings of the MQTT bridge, from halvex's command line: the broker's
// URL (mqtt://[USER@]HOST[:PORT] or mqtts://...), the box's name, the prefix
// of Home Assistant's discovery ("" when it is off) and the poll interval.
struct MqttOptions
{
    static constexpr quint16 PlainPort = 1883;
    static constexpr quint16 TlsPort = 8883;
    static constexpr int DefaultPoll = 50; // ms
    static constexpr const char *PasswordVariable = "FERROLINK_MQTT_PASSWORD";

    QString host;
    quint16 port = PlainPort;
    bool tls = false;
    QString user;
    QString password;
    QString caFile;
    QString name;
    QString discoveryPrefix = QStringLiteral("homeassistant");
    int poll = DefaultPoll;

    // Takes the broker's URL into host, port, tls and user; returns why it
    // is not one ("" when it is).
    QString setUrl(const QString &url);
    // The base topic, ferrolink/NAME, and the client id, ferrolink-NAME.
    QString baseTopic() const { return QStringLiteral("ferrolink/") + name; }
    QString clientId() const { return QStringLiteral("ferrolink-") + name; }

    // The host name in lower case, every character other than a-z, 0-9, _
    // and - replaced by -.
    static QString defaultName();
    // Whether `name` may name a box: 1 to 64 of a-z, A-Z, 0-9, _ and -.
    static bool isValidName(const QString &name);
    // The first line of `file`; "" with `problem` set when it cannot be read.
    static QString readPasswordFile(const QString &file, QString *problem);
};

} // namespace ferrolink

#endif
