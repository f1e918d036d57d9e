// The reads that wait for a reply, matched to the replies in the order they were asked.
#include "owedreads.h"

#include <algorithm>
#include <vector>

namespace ferrolink {

using Clock = std::chrono::steady_clock;

OwedReads::OwedReads(QObject *parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &OwedReads::giveUpLateReads);
}

void OwedReads::add(Read *read, Clock::time_point giveUpAt)
{
    read->giveUpAt = giveUpAt;
    m_owed.push_back(read);
    armFor(giveUpAt);
}

// Armed for the earliest deadline: a later read leaves it as it is.
void OwedReads::armFor(Clock::time_point giveUpAt)
{
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - Clock::now());
    const int milliseconds = int(std::max<qint64>(0, wait.count()));
    if (!m_deadline.isActive() || milliseconds < m_deadline.remainingTime())
        m_deadline.start(milliseconds);
}

void OwedReads::answer(int16_t reply)
{
    if (m_owed.empty())
        return; // nobody asked for it
    Read *oldest = m_owed.front();
    m_owed.pop_front();
    if (!oldest)
        return; // its read gave up
    oldest->reply = reply;
    oldest->over = true;
    m_giveUpsInARow = 0;
}

void OwedReads::endAll()
{
    for (Read *read : m_owed) {
        if (read)
            read->over = true;
    }
    m_owed.clear();
}

// The reads past their deadline give up and keep their place, so that their
// replies are not taken by the reads after them; the timer then waits for
// the earliest deadline of those still waiting.
void OwedReads::giveUpLateReads()
{
    const auto now = Clock::now();
    std::optional<Clock::time_point> next;
    std::vector<Read *> late;
    for (Read *read : m_owed) {
        if (!read || read->over)
            continue;
        if (read->giveUpAt <= now)
            late.push_back(read);
        else if (!next || read->giveUpAt < *next)
            next = read->giveUpAt;
    }
    for (Read *read : late) {
        std::replace(m_owed.begin(), m_owed.end(), read, static_cast<Read *>(nullptr));
        read->over = true;
        read->gaveUp = true;
        ++m_giveUpsInARow;
    }
    if (next)
        armFor(*next);
}

} // namespace ferrolink
