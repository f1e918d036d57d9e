// Waiting publishes merged per topic.
#include "mqttoutbox.h"

namespace ferrolink {

// The search is linear. A topic already waiting keeps its place with the newer payload, and a new
// topic goes to the end.
void MqttOutbox::keep(const QString &topic, const QByteArray &payload, bool retain)
{
    for (Message &message : m_messages) {
        if (message.topic == topic) {
            message.payload = payload;
            message.retain = retain;
            return;
        }
    }
    m_messages.append({ topic, payload, retain });
}

} // namespace ferrolink
