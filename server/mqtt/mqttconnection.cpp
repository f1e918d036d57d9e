// libmosquitto under Qt's event loop: notifiers on its socket, a timer for its
// keepalive, reconnecting with a backoff, publishes merged while the socket is full.
#include "mqttconnection.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ferrolink {

namespace {

// Packets read at one notification at most, so that a flood from the
// broker cannot keep the event loop from the TCP client and the window.
constexpr int MaxReadsAtOnce = 100;

QString describe(int code)
{
    if (code == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(code));
}

} // namespace

MqttConnection::MqttConnection(const MqttOptions &options, const QString &willTopic,
                               QObject *parent)
    : QObject(parent), m_options(options), m_willTopic(willTopic)
{
    static const int initialised = mosquitto_lib_init();
    Q_UNUSED(initialised);
    // A clean session: the subscriptions are made again at every connect.
    // MQTT 5, so that a message's retain flag arrives as it was published
    // (3.1.1 clears it on messages passed on live): a retained command is
    // then known for one.
    m_mosq = mosquitto_new(options.clientId().toUtf8().constData(), true, this);
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m_mosq, &MqttConnection::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttConnection::onDisconnect);
    mosquitto_message_callback_set(m_mosq, &MqttConnection::onMessage);
    mosquitto_will_set(m_mosq, willTopic.toUtf8().constData(), 7, "offline", 1, true);
    if (!options.user.isEmpty())
        mosquitto_username_pw_set(
            m_mosq, options.user.toUtf8().constData(),
            options.password.isEmpty() ? nullptr : options.password.toUtf8().constData());
    if (options.tls && !options.caFile.isEmpty())
        mosquitto_tls_set(m_mosq, options.caFile.toLocal8Bit().constData(), nullptr, nullptr,
                          nullptr, nullptr);
    else if (options.tls)
        mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);

    connect(&m_socket, &MqttSocketWatch::readable, this,
            [this] { guarded(&MqttConnection::readable); });
    connect(&m_socket, &MqttSocketWatch::writable, this,
            [this] { guarded(&MqttConnection::writable); });
    connect(&m_socket, &MqttSocketWatch::tick, this, [this] { guarded(&MqttConnection::misc); });
    m_retry.setSingleShot(true);
    m_retry.setTimerType(Qt::PreciseTimer);
    connect(&m_retry, &QTimer::timeout, this, &MqttConnection::attempt);
}

MqttConnection::~MqttConnection()
{
    if (m_lookup >= 0)
        QHostInfo::abortHostLookup(m_lookup);
    m_socket.forget();
    mosquitto_destroy(m_mosq);
}

void MqttConnection::open()
{
    m_closing = false;
    attempt();
}

void MqttConnection::subscribe(const QString &topic)
{
    if (m_connected)
        mosquitto_subscribe_v5(m_mosq, nullptr, topic.toUtf8().constData(), 1,
                               MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
    afterLoop();
}

void MqttConnection::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    if (!m_connected)
        return;
    // While bytes wait, the latest payload of each topic waits with them.
    if (mosquitto_want_write(m_mosq) || !m_waiting.isEmpty()) {
        m_waiting.keep(topic, payload, retain);
        afterLoop();
        return;
    }
    send({ topic, payload, retain });
    afterLoop();
}

void MqttConnection::close(const QByteArray &lastWords, int timeoutMs)
{
    m_closing = true;
    m_retry.stop();
    if (m_lookup >= 0)
        QHostInfo::abortHostLookup(m_lookup);
    m_lookup = -1;
    if (!m_connected) {
        m_socket.forget();
        return;
    }
    while (!m_waiting.isEmpty())
        send(m_waiting.take());
    send({ m_willTopic, lastWords, true });
    mosquitto_disconnect(m_mosq);
    const QDeadlineTimer deadline(timeoutMs);
    for (int i = 0;
         i < 1000 && !m_inLibrary && mosquitto_want_write(m_mosq) && !deadline.hasExpired(); ++i) {
        if (!MqttSocketWatch::waitWritable(mosquitto_socket(m_mosq), deadline.remainingTime()))
            break;
        mosquitto_loop_write(m_mosq, 1);
    }
    m_connected = false;
    m_socket.forget();
    emit logged(
        tr("MQTT: %1 sent to broker %2, disconnected").arg(QString::fromUtf8(lastWords), broker()));
}

void MqttConnection::onConnect(mosquitto *, void *self, int code)
{
    auto *connection = static_cast<MqttConnection *>(self);
    if (code != 0) {
        connection->m_reason = QString::fromUtf8(mosquitto_reason_string(code));
        if (connection->m_reason != connection->m_lastLogged)
            connection->emit logged(tr("MQTT: broker %1 refused the connection: %2")
                                        .arg(connection->broker(), connection->m_reason));
        connection->m_lastLogged = connection->m_reason;
        return;
    }
    connection->m_connected = true;
    connection->m_backoff = FirstRetry;
    connection->m_lastLogged.clear();
    connection->emit logged(tr("MQTT: connected to broker %1 as %2")
                                .arg(connection->broker(), connection->m_options.clientId()));
    connection->emit connected();
}

void MqttConnection::onDisconnect(mosquitto *, void *self, int code)
{
    auto *connection = static_cast<MqttConnection *>(self);
    if (code != 0 && connection->m_reason.isEmpty())
        connection->m_reason = describe(code);
}

void MqttConnection::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *connection = static_cast<MqttConnection *>(self);
    const QByteArray payload(static_cast<const char *>(message->payload),
                             std::max(0, message->payloadlen));
    connection->emit messageArrived(QString::fromUtf8(message->topic), payload, message->retain);
}

void MqttConnection::attempt()
{
    m_reason.clear();
    m_attemptStarted.start();
    const QHostAddress literal(m_options.host);
    if (!literal.isNull() || m_options.tls) {
        connectTo(m_options.host);
        return;
    }
    m_lookup = QHostInfo::lookupHost(m_options.host, this, &MqttConnection::hostFound);
}

void MqttConnection::hostFound(const QHostInfo &info)
{
    m_lookup = -1;
    if (m_closing)
        return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        m_reason = tr("cannot find %1: %2").arg(m_options.host, info.errorString());
        lost();
        return;
    }
    connectTo(info.addresses().constFirst().toString());
}

void MqttConnection::connectTo(const QString &address)
{
    m_socket.forget();
    const int code
        = mosquitto_connect_async(m_mosq, address.toUtf8().constData(), m_options.port, KeepAlive);
    if (code != MOSQ_ERR_SUCCESS || mosquitto_socket(m_mosq) < 0) {
        m_reason = describe(code);
        lost();
        return;
    }
    m_socket.watch(mosquitto_socket(m_mosq));
    m_connecting = true;
    afterLoop();
}

// A batch of packets, then one write of what their callbacks published
// (the rest waits merged in the outbox): at most MaxReadsAtOnce packets'
// worth waits in the library, and reading stops while it cannot go out.
// The library is never entered from within itself: a callback's call into
// the interface may handle events (a board starting), so meanwhile its
// socket is not watched, and it is looked at again once the call returns.
void MqttConnection::guarded(void (MqttConnection::*handler)())
{
    if (m_inLibrary)
        return;
    m_inLibrary = true;
    m_socket.setEnabled(false, false);
    (this->*handler)();
    m_inLibrary = false;
    afterLoop();
}

void MqttConnection::readable()
{
    // Before the broker's answer, a readable socket with nothing to read is
    // a closed or failed one, which a pending TLS handshake does not report.
    if (!m_connected && !MqttSocketWatch::hasBytes(mosquitto_socket(m_mosq))) {
        m_reason = tr("connection closed by the broker");
        lost();
        return;
    }
    for (int i = 0; i < MaxReadsAtOnce && m_socket.isWatching(); ++i) {
        if (mosquitto_loop_read(m_mosq, 1) != MOSQ_ERR_SUCCESS
            || !MqttSocketWatch::hasBytes(mosquitto_socket(m_mosq)))
            break;
    }
    if (mosquitto_socket(m_mosq) >= 0 && mosquitto_want_write(m_mosq))
        mosquitto_loop_write(m_mosq, 1);
}

// Until the broker's answer, a TLS handshake is driven by loop_read, whose
// failure leaves the socket open: it counts as a lost connection.
void MqttConnection::writable()
{
    m_connecting = false;
    int code = m_connected ? MOSQ_ERR_SUCCESS : mosquitto_loop_read(m_mosq, 1);
    if (code == MOSQ_ERR_SUCCESS)
        code = mosquitto_loop_write(m_mosq, 1);
    if (!m_connected && code != MOSQ_ERR_SUCCESS) {
        m_reason = describe(code);
        lost();
        return;
    }
}

void MqttConnection::misc()
{
    if (!m_connected && m_attemptStarted.hasExpired(ConnectTimeout)) {
        m_reason = tr("no answer within %1 s").arg(ConnectTimeout / 1000);
        lost();
        return;
    }
    mosquitto_loop_misc(m_mosq);
}

// After every call into the library: a closed socket is a lost connection;
// otherwise write while there is something to write, and read only then.
void MqttConnection::afterLoop()
{
    if (m_inLibrary || !m_socket.isWatching())
        return;
    if (mosquitto_socket(m_mosq) < 0) {
        lost();
        return;
    }
    if (!mosquitto_want_write(m_mosq))
        sendWaiting();
    const bool backedUp = mosquitto_want_write(m_mosq);
    // Writable also when the connection is made, for a TLS handshake.
    m_socket.setEnabled(!backedUp || !m_connected, backedUp || m_connecting);
}

void MqttConnection::lost()
{
    m_socket.forget();
    m_waiting.clear();
    const bool was = m_connected;
    m_connected = false;
    if (m_closing)
        return;
    if (m_reason.isEmpty())
        m_reason = tr("connection closed");
    if (was)
        emit logged(tr("MQTT: lost broker %1: %2; trying again in %3 s")
                        .arg(broker(), m_reason)
                        .arg(FirstRetry / 1000));
    else if (m_reason != m_lastLogged)
        emit logged(tr("MQTT: cannot connect to broker %1: %2; trying again every %3 to %4 s")
                        .arg(broker(), m_reason)
                        .arg(FirstRetry / 1000)
                        .arg(LastRetry / 1000));
    m_lastLogged = m_reason;
    m_retry.start(m_backoff);
    m_backoff = std::min(2 * m_backoff, LastRetry);
    if (was)
        emit disconnected();
}

void MqttConnection::send(const MqttOutbox::Message &message)
{
    mosquitto_publish(m_mosq, nullptr, message.topic.toUtf8().constData(),
                      int(message.payload.size()), message.payload.constData(), 0, message.retain);
}

void MqttConnection::sendWaiting()
{
    while (!m_waiting.isEmpty() && !mosquitto_want_write(m_mosq))
        send(m_waiting.take());
}

} // namespace ferrolink
