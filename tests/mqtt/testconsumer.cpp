// A libmosquitto client with a thread of its own that records what it receives.
#include "testconsumer.h"

#include <QDeadlineTimer>
#include <QThread>

#include <mosquitto.h>

// libmosquitto's library is initialised before any client is made. The client is created with a
// clean session and with `this` as its user data, which is how the static callbacks below find
// this object.
TestConsumer::TestConsumer(quint16 port, const QString &id) : m_port(port)
{
    mosquitto_lib_init();
    m_mosq = mosquitto_new(id.toUtf8().constData(), true, this);
    mosquitto_message_callback_set(m_mosq, &TestConsumer::onMessage);
    mosquitto_subscribe_callback_set(m_mosq, &TestConsumer::onSubscribe);
}

TestConsumer::~TestConsumer()
{
    // Disconnects first so the network thread has nothing left to serve. Then it stops that
    // thread, forcing it, and only after that frees the client the thread uses.
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, true);
    mosquitto_destroy(m_mosq);
}

bool TestConsumer::subscribe(const QString &filter)
{
    // A negative socket means there is no connection yet, so the first call connects with a 30 s
    // keepalive and starts the network thread. Later calls reuse both and only add another filter.
    if (mosquitto_socket(m_mosq) < 0) {
        if (mosquitto_connect(m_mosq, "127.0.0.1", m_port, 30) != MOSQ_ERR_SUCCESS
            || mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS)
            return false;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared before subscribing so that the acknowledgement of an earlier subscription does
        // not count for this one.
        m_subscribed = false;
    }
    mosquitto_subscribe(m_mosq, nullptr, filter.toUtf8().constData(), 1);
    // Polls onSubscribe's flag every 5 ms and gives up after 5 s. Any acknowledgement sets the
    // flag, whichever subscription it answers.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_subscribed)
                return true;
        }
        QThread::msleep(5);
    }
    return false;
}

void TestConsumer::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    // Publishes at QoS 1, like the subscriptions; the result is not checked.
    mosquitto_publish(m_mosq, nullptr, topic.toUtf8().constData(), int(payload.size()),
                      payload.constData(), 1, retain);
}

QList<TestConsumer::Message> TestConsumer::messages() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy under the lock, so callers can read it while the network thread keeps
    // appending.
    return m_messages;
}

QList<QByteArray> TestConsumer::payloads(const QString &topic) const
{
    QList<QByteArray> found;
    // Filters the copy from messages(), so the lock is not held while topics are compared.
    for (const Message &message : messages()) {
        if (message.topic == topic)
            found.append(message.payload);
    }
    return found;
}

std::optional<QByteArray> TestConsumer::last(const QString &topic) const
{
    const QList<QByteArray> found = payloads(topic);
    if (found.isEmpty())
        return std::nullopt;
    return found.last();
}

void TestConsumer::clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

void TestConsumer::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    // Runs on libmosquitto's network thread, hence the lock. Topic and payload are copied into the
    // list, so they outlive the callback.
    auto *consumer = static_cast<TestConsumer *>(self);
    const std::lock_guard<std::mutex> lock(consumer->m_mutex);
    consumer->m_messages.append(
        { QString::fromUtf8(message->topic),
          QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
          message->retain });
}

void TestConsumer::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    auto *consumer = static_cast<TestConsumer *>(self);
    const std::lock_guard<std::mutex> lock(consumer->m_mutex);
    consumer->m_subscribed = true;
}
