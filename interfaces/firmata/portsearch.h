// Where the Firmata driver looks for a board when its settings name no
// port, touching as little as it can: a port another program holds is left
// alone, a port is tried once (again only when its device node is new, as
// after a replug), ports of the USB vendors of Arduino-type boards and
// their serial chips go first, and a port that does not answer gets its
// settings back (see SerialPort::open's gentle mode).
#ifndef FERROLINK_PORTSEARCH_H
#define FERROLINK_PORTSEARCH_H

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ferrolink {

class BoardSession;
class FirmataSettings;
struct FirmataTiming;

class PortSearch
{
public:
    struct Outcome
    {
        std::unique_ptr<BoardSession> session; // the board found, if any
        std::string errors; // why none was, "" when no port was tried
    };

    // Glob patterns tried group by group until one matches.
    void setPatterns(const std::vector<std::vector<std::string>> &groups) { m_patterns = groups; }
    // Every port counts as new again (a new open).
    void forget() { m_tried.clear(); }

    // The ports to try now: the named device alone; else `board` (where a
    // board was found before, "" for none) and the ports not tried yet,
    // those of a known vendor alone while there are any.
    std::vector<std::string> candidates(const std::string &named, const std::string &board);
    // Tries `devices` at once under one deadline: a silent port does not
    // hold up a board behind it, and the first board ready ends the other
    // attempts. `wakeFd` readable stops them all. `gentle`: ports of a search.
    Outcome attempt(const std::vector<std::string> &devices, const FirmataSettings &settings,
                    const FirmataTiming &timing, int wakeFd, bool gentle);

    // Whether a process has `device` open (as far as /proc shows it).
    static bool openElsewhere(const std::string &device);
    // Whether the USB device behind `device` is of a vendor of Arduino-type
    // boards or of their USB serial chips.
    static bool knownVendor(const std::string &device);

private:
    // The port and the identity of its device node.
    static std::string identity(const std::string &device);

    std::vector<std::vector<std::string>> m_patterns { { "/dev/serial/by-id/*" },
                                                       { "/dev/ttyACM*", "/dev/ttyUSB*" } };
    std::set<std::string> m_tried;
};

} // namespace ferrolink

#endif
