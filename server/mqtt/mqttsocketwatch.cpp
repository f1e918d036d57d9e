// Socket notifiers made afresh for every connection, dropped safely.
#include "mqttsocketwatch.h"

#include <QSocketNotifier>

namespace ferrolink {

MqttSocketWatch::MqttSocketWatch(QObject *parent) : QObject(parent)
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &MqttSocketWatch::tick);
}

void MqttSocketWatch::watch(int socket)
{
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
    if (!m_read)
        return;
    m_read->setEnabled(read);
    m_write->setEnabled(write);
}

} // namespace ferrolink
