// The one wait of the system that goes on handling the program's events.
#include "eventwait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace ferrolink {

namespace {

// A timer's longest interval, about 11 days: a longer wait wakes up once
// in a while and sleeps again.
constexpr double LongestSleepMilliseconds = 1.0e9;

// Rounded up to whole milliseconds, so the pass after the wake-up finds the
// deadline passed.
int millisecondsUntil(double deadline, const Clock &clock)
{
    const double remaining = std::ceil((deadline - clock.seconds()) * 1000.0);
    return int(std::clamp(remaining, 0.0, LongestSleepMilliseconds));
}

} // namespace

WaitEnd waitHandlingEvents(const std::function<bool()> &done, double deadline,
                           const QObject *waiter, const Clock &clock)
{
    const QPointer<const QObject> alive(waiter);
    const auto end = [&]() -> std::optional<WaitEnd> {
        if (waiter && !alive)
            return WaitEnd::WaiterGone;
        if (done && done())
            return WaitEnd::Done;
        // A NaN deadline has passed at once.
        if (!(clock.seconds() <= deadline))
            return WaitEnd::TimeUp;
        return std::nullopt;
    };

    // Wakes the sleeping pass at the deadline when no other event comes.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);

    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::optional<WaitEnd> how = end();
    while (!how) {
        if (std::isfinite(deadline))
            wake.start(millisecondsUntil(deadline, clock));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        how = end();
    }
    return *how;
}

double deadlineIn(int milliseconds, const Clock &clock)
{
    return clock.seconds() + milliseconds / 1000.0;
}

} // namespace ferrolink
