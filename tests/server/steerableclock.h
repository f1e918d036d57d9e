#ifndef FERROLINK_TESTS_STEERABLECLOCK_H
#define FERROLINK_TESTS_STEERABLECLOCK_H

#include "clock.h"

#include <optional>

// The monotonic clock plus an offset the test moves forward: waits still
// take real time, while the watchdog can be made to see seconds pass at once.
class SteerableClock : public ferrolink::Clock
{
public:
    double seconds() const override
    {
        return (m_heldAt ? *m_heldAt : monotonic().seconds()) + m_offset;
    }
    void advance(double seconds) { m_offset += seconds; }
    // Stops the clock where it is; only advance() moves it from then on.
    void hold() { m_heldAt = monotonic().seconds(); }
    // Lets it run on from where it stood.
    void release()
    {
        if (m_heldAt)
            m_offset += *m_heldAt - monotonic().seconds();
        m_heldAt.reset();
    }

private:
    double m_offset = 0.0;
    std::optional<double> m_heldAt;
};

#endif
