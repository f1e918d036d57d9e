// Watches what the interface library says stands in its way, for the log.
#include "interfacemonitor.h"

#include "interfacelibrary.h"

#include <QTimer>

namespace ferrolink {

InterfaceMonitor::InterfaceMonitor(InterfaceLibrary &library, QObject *parent)
    : QObject(parent), m_library(library), m_timer(new QTimer(this))
{
    m_timer->setInterval(CheckInterval);
    connect(m_timer, &QTimer::timeout, this, &InterfaceMonitor::check);
}

void InterfaceMonitor::start()
{
    check();
    m_timer->start();
}

void InterfaceMonitor::check()
{
    const QString trouble = QString::fromStdString(m_library.lastError());
    if (trouble == m_trouble)
        return;
    m_trouble = trouble;
    emit logged(trouble.isEmpty() ? tr("interface ready again") : tr("interface: %1").arg(trouble));
}

} // namespace ferrolink
