// How long the Firmata driver waits for a board, and how often it asks and
// tries again. The defaults suit real boards; tests shorten them.
#ifndef FERROLINK_FIRMATATIMING_H
#define FERROLINK_FIRMATATIMING_H

#include <chrono>

namespace ferrolink {

struct FirmataTiming
{
    // From opening the port to the board's version report. An Uno or a Nano
    // that resets on the open sends it about 3.5 s later (bootloader, then
    // the firmware's start-up blink); a loaded machine stretches that.
    std::chrono::milliseconds answer { 7000 };
    // While waiting, the driver asks for the version report this often, for
    // a board that did not reset and so sends none by itself.
    std::chrono::milliseconds ask { 1000 };
    // From the version report to the replies of the set-up.
    std::chrono::milliseconds configure { 1000 };
    // Between two attempts to reach a board that went away or never answered.
    std::chrono::milliseconds retry { 1000 };
};

} // namespace ferrolink

#endif
