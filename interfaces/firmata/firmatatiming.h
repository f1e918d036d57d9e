// How long the Firmata driver waits for a board, and how often it asks and
// tries again. The defaults suit real boards; tests shorten them.
#ifndef FERROLINK_FIRMATATIMING_H
#define FERROLINK_FIRMATATIMING_H

#include <chrono>

namespace ferrolink {

// An open ends, ready or failed, at most answer + configure (8 s by default)
// after it began: the version report must come within `answer`, and the
// set-up must be done by the same deadline, however late the report came.
// When the driver looks for a board among several ports, it tries them all
// at once under that one deadline, so the bound is the same for one port
// and for many.
struct FirmataTiming
{
    // From opening the port to the board's version report. An Uno or a Nano
    // that resets on the open sends it about 3.5 s later (bootloader, then
    // the firmware's start-up blink); a loaded machine stretches that.
    std::chrono::milliseconds answer { 7000 };
    // While waiting, the driver asks for the version report this often, for
    // a board that did not reset and so sends none by itself.
    std::chrono::milliseconds ask { 1000 };
    // What the set-up adds to the open's bound (its replies take some 0.1 s).
    std::chrono::milliseconds configure { 1000 };
    // Between two attempts to reach a board that went away or never answered.
    std::chrono::milliseconds retry { 1000 };
    // A board whose port takes no byte for this long hangs.
    std::chrono::milliseconds hung { 2000 };
    // A board that reports analog inputs (every sampling interval, about
    // 19 ms) and sends nothing for this long hangs.
    std::chrono::milliseconds silence { 2500 };

    std::chrono::milliseconds openBound() const { return answer + configure; }
};

} // namespace ferrolink

#endif
