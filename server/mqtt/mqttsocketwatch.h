// The broker's socket under Qt's event loop: readable, writable, and a tick.
#ifndef FERROLINK_MQTTSOCKETWATCH_H
#define FERROLINK_MQTTSOCKETWATCH_H

#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace ferrolink {

// Watches one socket (a new one at every connect) with a read notifier and
// a write notifier, and ticks once a second while it watches, for the
// library's keepalive.
class MqttSocketWatch : public QObject
{
    Q_OBJECT

public:
    explicit MqttSocketWatch(QObject *parent = nullptr);

    void watch(int socket);
    // Stops watching; safe from a slot of the notifier itself.
    void forget();
    bool isWatching() const { return m_read != nullptr; }
    // Reading is off while written bytes wait, so that the broker cannot
    // make more wait; writing is on only while bytes wait.
    void setEnabled(bool read, bool write);

    // Whether bytes wait to be read on `socket` (false for a closed or
    // failed one, or -1).
    static bool hasBytes(int socket);
    // Waits at most `timeoutMs` until `socket` takes bytes; false if not.
    static bool waitWritable(int socket, qint64 timeoutMs);

signals:
    void readable();
    void writable();
    void tick();

private:
    QSocketNotifier *m_read = nullptr;
    QSocketNotifier *m_write = nullptr;
    QTimer m_tick;
};

} // namespace ferrolink

#endif
