// Looks at the inputs while someone listens, and says what changed.
#include "inputwatch.h"

#include <QPointer>

#include <algorithm>

namespace ferrolink {

InputWatch::InputWatch(std::function<bool(bool analog)> listened,
                       std::function<std::optional<qint16>(qint16 channel)> read, QObject *parent)
    : QObject(parent), m_listened(std::move(listened)), m_read(std::move(read))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &InputWatch::look);
}

void InputWatch::setInterval(int milliseconds)
{
    m_interval = std::max(milliseconds, 0);
}

void InputWatch::wake()
{
    if (!m_timer.isActive() && !m_looking)
        m_timer.start(m_interval);
}

void InputWatch::look()
{
    const bool digital = m_listened(false);
    const bool analog = m_listened(true);
    if (!digital && !analog)
        return; // nobody listens: no more looks until someone does
    // A read handles events: a host may end the Link meanwhile.
    const QPointer<InputWatch> alive(this);
    m_looking = true;
    if (digital && changed(0))
        emit inputsChanged(*m_seen[0]);
    for (qint16 channel : { qint16(1), qint16(2) }) {
        if (alive && analog && changed(channel))
            emit analogChanged(channel, *m_seen[size_t(channel)]);
    }
    if (!alive)
        return;
    m_looking = false;
    m_timer.start(m_interval);
}

bool InputWatch::changed(qint16 channel)
{
    const QPointer<InputWatch> alive(this);
    const std::optional<qint16> value = m_read(channel);
    if (!alive || !value)
        return false;
    std::optional<qint16> &seen = m_seen[size_t(channel)];
    const bool change = seen && *seen != *value;
    seen = value;
    return change;
}

} // namespace ferrolink
