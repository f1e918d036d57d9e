// Publishes that wait while the broker's socket takes no more.
#ifndef FERROLINK_MQTTOUTBOX_H
#define FERROLINK_MQTTOUTBOX_H

#include <QByteArray>
#include <QList>
#include <QString>

namespace ferrolink {

// The latest payload of each topic that waits, in the order the topics first
// came: a newer payload replaces the one waiting for its topic, so what
// waits is bounded by the number of topics and the latest is never lost.
class MqttOutbox
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retain = false;
    };

    bool isEmpty() const { return m_messages.isEmpty(); }
    qsizetype size() const { return m_messages.size(); }
    void keep(const QString &topic, const QByteArray &payload, bool retain);
    // The first that waits, taken out; only when not empty.
    Message take() { return m_messages.takeFirst(); }
    void clear() { m_messages.clear(); }

private:
    QList<Message> m_messages;
};

} // namespace ferrolink

#endif
