// Socket notifiers made afresh for every connection, dropped safely.
#include "mqttsocketwatch.h"

#include <QSocketNotifier>

#include <algorithm>

#include <poll.h>
#include <sys/ioctl.h>

namespace ferrolink {

MqttSocketWatch::MqttSocketWatch(QObject *parent) : QObject(parent)
{
    // The tick runs only between watch() and forget(), once a second, so the library's keepalive
    // is driven only while a socket is watched.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &MqttSocketWatch::tick);
}

void MqttSocketWatch::watch(int socket)
{
    // Dropping the old notifiers first means a new connection never leaves the previous socket's
    // notifiers firing beside the new ones.
    forget();
    m_read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    connect(m_read, &QSocketNotifier::activated, this, &MqttSocketWatch::readable);
    m_write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
    connect(m_write, &QSocketNotifier::activated, this, &MqttSocketWatch::writable);
    m_tick.start();
}

// Deleted later, not now: the notifier may be the one whose signal runs this.
void MqttSocketWatch::forget()
{
    for (QSocketNotifier **notifier : { &m_read, &m_write }) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    m_tick.stop();
}

void MqttSocketWatch::setEnabled(bool read, bool write)
{
    // Both notifiers are null before the first watch() and after forget(). m_write is always set
    // together with m_read, so testing m_read covers both.
    if (!m_read)
        return;
    m_read->setEnabled(read);
    m_write->setEnabled(write);
}

bool MqttSocketWatch::hasBytes(int socket)
{
    int available = 0;
    // FIONREAD stores the number of unread bytes. A negative socket is refused before ioctl runs,
    // and a failing ioctl also gives false.
    return socket >= 0 && ::ioctl(socket, FIONREAD, &available) == 0 && available > 0;
}

bool MqttSocketWatch::waitWritable(int socket, qint64 timeoutMs)
{
    pollfd ready = { socket, POLLOUT, 0 };
    // The wait is clamped to 0..1000 ms: a caller's 5000 waits at most one second, and -20 polls
    // without waiting. The int cast therefore always fits.
    return socket >= 0 && ::poll(&ready, 1, int(std::clamp<qint64>(timeoutMs, 0, 1000))) > 0;
}

} // namespace ferrolink
