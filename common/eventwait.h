// The one wait of the system that goes on handling the program's events.
#ifndef FERROLINK_EVENTWAIT_H
#define FERROLINK_EVENTWAIT_H

#include "clock.h"

#include <functional>
#include <limits>

class QObject;

namespace ferrolink {

// How a wait ended.
enum class WaitEnd {
    Done, // its condition held
    TimeUp, // its deadline passed
    WaiterGone // the object that waited was destroyed meanwhile
};

// No deadline: the wait ends by its condition or its waiter alone.
inline constexpr double NoDeadline = std::numeric_limits<double>::infinity();

// Handles every pending event of the program once, then goes on handling
// events until `done` holds, `clock` reads strictly more than `deadline`
// (seconds on that clock), or `waiter`, when given, is destroyed; these are
// looked at after every pass, in that order (a waiter gone first), and
// `done` is never asked once its waiter has gone. An empty `done` never
// holds.
//
// Between passes it sleeps in the event loop until the next event or the
// deadline, so it costs no CPU while nothing happens. It is re-entrant: a
// handler that runs inside may wait again, and the outer wait then goes on
// to its own end. Needs a QCoreApplication.
WaitEnd waitHandlingEvents(const std::function<bool()> &done, double deadline,
                           const QObject *waiter = nullptr,
                           const Clock &clock = Clock::monotonic());

// The deadline `milliseconds` from now on `clock`.
double deadlineIn(int milliseconds, const Clock &clock = Clock::monotonic());

} // namespace ferrolink

#endif
