// One connection to an MQTT broker, driven by the program's own event loop.
#ifndef FERROLINK_MQTTCONNECTION_H
#define FERROLINK_MQTTCONNECTION_H

#include "mqttoptions.h"
#include "mqttoutbox.h"
#include "mqttsocketwatch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QHostInfo;
struct mosquitto;
struct mosquitto_message;

namespace ferrolink {

// libmosquitto on the Qt thread: its socket under a read notifier and a
// write notifier (enabled only while the library has bytes to send),
// loop_misc once a second for the keepalive. No thread of its own and no
// blocking call: the broker's name is looked up in the background (except
// for TLS, which needs the name itself: see open()), the connection is made
// in the background, and a lost or refused connection is tried again after
// 1 s, doubling to 30 s. The will (`willTopic` = "offline", retained, QoS 1)
// is set before the first connect.
//
// Memory stays bounded whatever the broker does: while the socket cannot
// take more, a publish is kept as the latest payload of its topic (an
// earlier one waiting for the same topic is replaced, never the latest),
// and nothing is read from the broker until what waits has gone out.
class MqttConnection : public QObject
{
    Q_OBJECT

public:
    static constexpr int KeepAlive = 30; // s
    static constexpr int FirstRetry = 1000; // ms
    static constexpr int LastRetry = 30000; // ms
    static constexpr int ConnectTimeout = 10000; // ms

    MqttConnection(const MqttOptions &options, const QString &willTopic, QObject *parent = nullptr);
    ~MqttConnection() override;

    // Starts connecting. With mqtts:// and a host name, libmosquitto looks
    // the name up again itself (it checks the certificate against it): that
    // second look-up is answered from the resolver's cache when there is one.
    void open();
    bool isConnected() const { return m_connected; }
    // Both take effect only while connected: subscribe again at connected().
    void subscribe(const QString &topic);
    void publish(const QString &topic, const QByteArray &payload, bool retain);
    // Publishes what waits, then `willTopic` = `lastWords` (retained), says
    // goodbye and closes, waiting at most `timeoutMs` for the bytes to go out.
    void close(const QByteArray &lastWords, int timeoutMs);

signals:
    void connected();
    void disconnected();
    void messageArrived(const QString &topic, const QByteArray &payload, bool retained);
    void logged(const QString &line);

private:
    static void onConnect(mosquitto *, void *self, int code);
    static void onDisconnect(mosquitto *, void *self, int code);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    void attempt();
    void hostFound(const QHostInfo &info);
    void connectTo(const QString &address);
    void readable();
    void writable();
    void misc();
    void afterLoop();
    void lost();
    void send(const MqttOutbox::Message &message);
    void sendWaiting();
    QString broker() const { return m_options.host + u':' + QString::number(m_options.port); }
    void guarded(void (MqttConnection::*handler)());

    MqttOptions m_options;
    QString m_willTopic;
    mosquitto *m_mosq = nullptr;
    MqttSocketWatch m_socket;
    QTimer m_retry;
    int m_backoff = FirstRetry;
    int m_lookup = -1;
    QElapsedTimer m_attemptStarted;
    bool m_connected = false;
    bool m_inLibrary = false;
    // From connect() until the socket is first writable.
    bool m_connecting = false;
    bool m_closing = false;
    // Why the last attempt or connection ended, and what was logged last,
    // so that a broker that stays away is logged once, not at every try.
    QString m_reason;
    QString m_lastLogged;
    MqttOutbox m_waiting;
};

} // namespace ferrolink

#endif
