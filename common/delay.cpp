// delay(): the event-pumping wait for a time, on the one wait of the system.
#include "delay.h"

#include "eventwait.h"

#include <cmath>

namespace ferrolink {

void delay(float zeit, const Clock &clock)
{
    // A NaN would never be exceeded: wait as for 0.
    const double wanted = std::isnan(zeit) ? 0.0 : double(zeit);
    waitHandlingEvents({}, clock.seconds() + wanted, nullptr, clock);
}

} // namespace ferrolink
