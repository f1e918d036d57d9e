// When a lost connection is tried again: a bounded backoff.
#include "reconnector.h"

#include <algorithm>

namespace ferrolink {

Reconnector::Reconnector(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Reconnector::tryNow);
}

void Reconnector::schedule()
{
    if (m_timer.isActive())
        return;
    // Read before the count goes up, so the first try waits 1000 ms, the next 2000, then 4000.
    m_timer.start(nextWait());
    ++m_tries;
}

int Reconnector::waitBefore(int tries)
{
    int wait = FirstMilliseconds;
    // Doubling stops once the wait reaches the cap, so a large count cannot overflow: 5 tries give
    // 32000, cut to 30000.
    for (int i = 0; i < tries && wait < LastMilliseconds; ++i)
        wait *= 2;
    return std::min(wait, LastMilliseconds);
}

void Reconnector::reset()
{
    m_timer.stop();
    m_tries = 0;
}

void Reconnector::stop()
{
    reset();
}

} // namespace ferrolink
