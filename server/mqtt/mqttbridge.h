// The box on an MQTT broker: its state published, commands carried out.
#ifndef FERROLINK_MQTTBRIDGE_H
#define FERROLINK_MQTTBRIDGE_H

#include "mqttoptions.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <cstdint>

namespace ferrolink {

class BoxState;
class MqttCommand;
class MqttConnection;

// Publishes the box that `box` holds under ferrolink/NAME and carries out
// the commands sent there, through `box`, so that it sees every write of
// the TCP client and the self-test and they see its writes.
//
// Every state topic is retained, published at each connect and on every
// change, never again unchanged. A state not known (the outputs before the
// first write, the inputs while the library reports trouble) is published
// as nothing: its retained message of an earlier run is removed. While
// connected, the inputs are looked at every `options.poll` ms. A refused
// command writes nothing and is said in one log line and on .../error.
// With discovery on, Home Assistant's configs go out at each connect, and
// again, with every state, AnnouncementDelay after it says it is online.
class MqttBridge : public QObject
{
    Q_OBJECT

public:
    static constexpr int AnnouncementDelay = 1000; // ms
    static constexpr int GoodbyeTimeout = 1000; // ms

    MqttBridge(BoxState &box, const MqttOptions &options, QObject *parent = nullptr);
    ~MqttBridge() override;

    void start();
    // Publishes "offline" and disconnects (at most GoodbyeTimeout).
    void finish();

signals:
    void logged(const QString &line);

private:
    void onConnected();
    void onDisconnected();
    void onMessage(const QString &topic, const QByteArray &payload, bool retained);
    void carryOut(const QString &subtopic, const MqttCommand &command);
    void refuse(const QString &subtopic, const QString &why);
    void publishEverything();
    void publishDiscovery();
    void publishState(const QString &subtopic, const QByteArray &payload);
    void publishOutputs();
    void publishInputs();
    void publishAnalog(int channel);
    void publishAnalogOutput(int channel);

    BoxState &m_box;
    MqttOptions m_options;
    QString m_base;
    MqttConnection *m_connection = nullptr;
    // What each state topic last carried on this connection.
    QHash<QString, QByteArray> m_published;
    QTimer m_announcement;
    QTimer m_outputsLater;
};

} // namespace ferrolink

#endif
