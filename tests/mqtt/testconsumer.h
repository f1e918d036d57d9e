#ifndef FERROLINK_TESTS_TESTCONSUMER_H
#define FERROLINK_TESTS_TESTCONSUMER_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

struct mosquitto;
struct mosquitto_message;

// Another consumer on the broker, as a dashboard or a script would be: plain
// libmosquitto with its own network thread, so that it works while the test
// waits in Qt's event loop. Every wait is bounded.
class TestConsumer
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    TestConsumer(quint16 port, const QString &id);
    ~TestConsumer();

    // Connects and subscribes to `filter`; true once subscribed.
    bool subscribe(const QString &filter);
    void publish(const QString &topic, const QByteArray &payload, bool retain = false);

    QList<Message> messages() const;
    // The payloads `topic` carried, in order.
    QList<QByteArray> payloads(const QString &topic) const;
    // The last payload of `topic`, none when it carried nothing yet.
    std::optional<QByteArray> last(const QString &topic) const;
    void clear();

private:
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onSubscribe(mosquitto *, void *self, int, int, const int *);

    mosquitto *m_mosq = nullptr;
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    QList<Message> m_messages;
    bool m_subscribed = false;
};

#endif
