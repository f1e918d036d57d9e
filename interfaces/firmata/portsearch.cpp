// Where the Firmata driver looks for a board when its settings name no port.
#include "portsearch.h"

#include "boardsession.h"

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <glob.h>
#include <limits.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ferrolink {

namespace {

// Follows symlinks such as the /dev/serial/by-id links to the device node; returns "" when the
// path does not resolve.
std::string realPath(const std::string &path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Every path that matches `pattern`, in glob's sorted order; none when nothing matches.
std::vector<std::string> globbed(const std::string &pattern)
{
    std::vector<std::string> found;
    glob_t matches {};
    if (glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
        for (size_t i = 0; i < matches.gl_pathc; ++i)
            found.emplace_back(matches.gl_pathv[i]);
    }
    globfree(&matches);
    return found;
}

} // namespace

// Joins the path with the inode and change time of the link and of the node it leads to, plus the
// node's device number. A replug makes a new node, so the same path gets a new identity and counts
// as untried. Returns "" when either stat fails.
std::string PortSearch::identity(const std::string &device)
{
    struct stat link
    {
    }, node {};
    if (lstat(device.c_str(), &link) != 0 || stat(device.c_str(), &node) != 0)
        return {};
    return device + " " + std::to_string(link.st_ino) + " " + std::to_string(link.st_ctime) + " "
        + std::to_string(node.st_rdev) + " " + std::to_string(node.st_ino) + " "
        + std::to_string(node.st_ctime);
}

bool PortSearch::openElsewhere(const std::string &device)
{
    // Compares the resolved node with where each /proc/<pid>/fd link leads; this process's own
    // descriptors are scanned too. Returns false when /proc cannot be opened or the path does not
    // resolve.
    const std::string target = realPath(device);
    DIR *proc = opendir("/proc");
    if (!proc || target.empty()) {
        if (proc)
            closedir(proc);
        return false;
    }
    bool open = false;
    while (const dirent *process = readdir(proc)) {
        if (open || process->d_name[0] < '1' || process->d_name[0] > '9')
            continue;
        const std::string fds = std::string("/proc/") + process->d_name + "/fd";
        DIR *dir = opendir(fds.c_str());
        while (dir && !open) {
            const dirent *entry = readdir(dir);
            if (!entry)
                break;
            char link[PATH_MAX];
            const ssize_t length
                = readlink((fds + "/" + entry->d_name).c_str(), link, sizeof link - 1);
            // readlink writes no terminating zero, so only `length` bytes are compared.
            open = length > 0 && std::string(link, size_t(length)) == target;
        }
        if (dir)
            closedir(dir);
    }
    closedir(proc);
    return open;
}

bool PortSearch::knownVendor(const std::string &device)
{
    const std::string node = realPath(device);
    const auto slash = node.rfind('/');
    if (node.empty() || slash == std::string::npos)
        return false;
    // The tty's device link leads to a USB interface, and idVendor sits in a directory above it.
    // Up to six parent directories are tried, and the first idVendor found decides.
    std::string dir = realPath("/sys/class/tty/" + node.substr(slash + 1) + "/device");
    for (int up = 0; up < 6 && dir.size() > 1; ++up) {
        std::ifstream file(dir + "/idVendor");
        std::string vendor;
        if (file >> vendor) {
            for (const char *known : { "2341", "2a03", "1a86", "0403", "10c4", "067b" }) {
                if (vendor == known)
                    return true;
            }
            return false;
        }
        dir = dir.substr(0, dir.rfind('/'));
    }
    return false;
}

std::vector<std::string> PortSearch::candidates(const std::string &named, const std::string &board)
{
    // A named device is returned as it is, with no tried, held or vendor check.
    if (!named.empty())
        return { named };
    std::vector<std::string> found;
    // Only the first group with any match is used: when by-id links exist, ttyACM and ttyUSB are
    // not looked at.
    for (const auto &group : m_patterns) {
        for (const auto &pattern : group) {
            for (const auto &device : globbed(pattern))
                found.push_back(device);
        }
        if (!found.empty())
            break;
    }
    std::vector<std::string> known, other;
    for (const auto &device : found) {
        // The board found before goes first and skips the tried, held and vendor checks.
        if (device == board) {
            known.insert(known.begin(), device);
            continue;
        }
        const std::string id = identity(device);
        if (id.empty() || m_tried.count(id) || openElsewhere(device))
            continue;
        (knownVendor(device) ? known : other).push_back(device);
    }
    // Unknown-vendor ports are tried only when no known one is left. Every chosen port is marked
    // tried, so later calls skip it until its identity changes or forget() is called.
    const auto &chosen = known.empty() ? other : known;
    for (const auto &device : chosen)
        m_tried.insert(identity(device));
    return chosen;
}

PortSearch::Outcome PortSearch::attempt(const std::vector<std::string> &devices,
                                        const FirmataSettings &settings,
                                        const FirmataTiming &timing, int wakeFd, bool gentle)
{
    const auto begun = BoardSession::Clock::now();
    std::vector<std::unique_ptr<BoardSession>> sessions;
    for (size_t i = 0; i < devices.size(); ++i)
        sessions.push_back(std::make_unique<BoardSession>(settings, timing));
    // With one device no pipe is made; with several, the pipe's read end lets the winner wake the
    // other sessions.
    int found[2] = { -1, -1 };
    if (devices.size() > 1 && pipe2(found, O_CLOEXEC | O_NONBLOCK) != 0)
        found[0] = found[1] = -1;
    std::mutex winnerMutex;
    size_t winner = devices.size();
    // Under the mutex, only the first session to start becomes the winner.
    const auto probe = [&](size_t i) {
        if (!sessions[i]->start(devices[i], { wakeFd, found[0] }, begun, gentle))
            return;
        std::lock_guard lock(winnerMutex);
        if (winner == devices.size()) {
            winner = i;
            const char byte = 1;
            (void)!::write(found[1], &byte, 1);
        }
    };
    std::vector<std::thread> probes;
    for (size_t i = 1; i < devices.size(); ++i)
        probes.emplace_back(probe, i);
    // Device 0 is probed on this thread, while the others run on their own threads.
    if (!devices.empty())
        probe(0);
    for (auto &thread : probes)
        thread.join();
    for (int fd : found) {
        if (fd >= 0)
            ::close(fd);
    }
    Outcome outcome;
    if (winner < devices.size()) {
        outcome.session = std::move(sessions[winner]);
        return outcome;
    }
    // Sessions whose error is "stopped" add nothing; the other errors are joined with "; ".
    for (const auto &session : sessions) {
        if (session->error() != "stopped")
            outcome.errors += (outcome.errors.empty() ? "" : "; ") + session->error();
    }
    return outcome;
}

} // namespace ferrolink
