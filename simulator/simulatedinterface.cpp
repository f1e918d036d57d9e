/*
 * Keeps the simulated interface's lines in one small block of atomics. The constructor maps that
 * block from a per-user POSIX shared-memory segment, or allocates it privately when the segment
 * cannot be opened, sized or mapped, or is refused. Every accessor goes through m_state, so
 * callers can tell the two apart only by valid() and problem(). Each setter stores its value and
 * then bumps the change counter, which is how processes polling changes() learn that something
 * moved. The destructor undoes whichever of mapping or allocation the constructor chose.
 */
#include "simulatedinterface.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrolink {

// Lock-free atomics of these sizes are plain memory, so they work across
// processes that map the same page.
struct SimulatedInterface::State
{
    // Bumped after every change and wrapping at 2^32 as unsigned arithmetic does, so only a
    // difference between two readings means anything, not the size of the count.
    std::atomic<uint32_t> changes;
    std::atomic<uint8_t> outputs;
    std::atomic<uint8_t> inputs;
    // Index 0 holds channel 1 and index 1 holds channel 2; both arrays follow this rule.
    std::atomic<uint8_t> analogInputs[AnalogChannels];
    std::atomic<uint8_t> analogOutputs[AnalogChannels];
    std::atomic<uint8_t> portOpen;
    std::atomic<uint8_t> hardwareFound;
    std::atomic<int16_t> port;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<int16_t>::is_always_lock_free);
static_assert(std::atomic<uint8_t>::is_always_lock_free);

namespace {

bool isChannel(int channel)
{
    // Channels are 1-based, so with two channels only 1 and 2 pass, while 0, 3 or any negative
    // number fail.
    return channel >= 1 && channel <= SimulatedInterface::AnalogChannels;
}

uint8_t toByteRange(int value)
{
    // Holds the value to what an 8-bit line can carry, e.g. 300 gives 255, -4 gives 0 and 128
    // stays 128.
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

} // namespace

const char *SimulatedInterface::name()
{
    // Built once, on the first call, so a later change to FERROLINK_INTERFACE_NAME is not seen,
    // and an empty value counts as unset; for uid 1000 the default is "/ferrolink-interface-1000".
    static const std::string shared = [] {
        const char *overridden = std::getenv("FERROLINK_INTERFACE_NAME");
        if (overridden && *overridden)
            return std::string(overridden);
        return "/ferrolink-interface-" + std::to_string(getuid());
    }();
    return shared.c_str();
}

namespace {

// Why the segment behind `fd` must not be used: another user's, or open to
// others; "" when it is the user's own alone.
std::string refusal(const struct stat &info)
{
    const std::string segment
        = std::string("the simulated interface's shared memory ") + SimulatedInterface::name();
    // Compared with the effective uid, the same identity that shm_open creates segments under.
    if (info.st_uid != geteuid())
        return segment + " belongs to another user (uid " + std::to_string(info.st_uid)
            + "); refusing to use it (its owner or root can remove it)";
    // Any group or other permission bit refuses the segment, even a read-only one, so 0640 is
    // refused just as 0666 is.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        // The mask leaves at most four octal digits, so "%04o" always fits the 8 bytes, e.g.
        // "0666".
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        return segment + " can be reached by other users (mode " + mode
            + "); refusing to use it (remove it: rm /dev/shm" + SimulatedInterface::name() + ")";
    }
    return {};
}

} // namespace

SimulatedInterface::SimulatedInterface()
{
    // O_CREAT with 0600 makes a missing segment owner-only; O_CLOEXEC keeps the descriptor out of
    // programs this process starts.
    const int fd = shm_open(name(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat info = {};
        // If fstat fails, m_problem stays empty, so the failure is reported by the stderr message
        // below rather than by problem().
        bool usable = fstat(fd, &info) == 0;
        if (usable) {
            // Checked before anything is read or written.
            m_problem = refusal(info);
            usable = m_problem.empty();
        }
        // Whoever comes first sizes it; the kernel fills it with zeros.
        if (usable && info.st_size < off_t(sizeof(State)))
            usable = ftruncate(fd, sizeof(State)) == 0;
        // Only a segment that passed the checks and the sizing is mapped; any failure yields
        // MAP_FAILED, which leads to the private fallback.
        void *memory = usable
            ? mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
            : MAP_FAILED;
        // An existing mapping keeps the segment in use, so the descriptor is closed whether mmap
        // worked or not.
        close(fd);
        if (memory != MAP_FAILED) {
            m_state = static_cast<State *>(memory);
            m_shared = true;
        }
    }
    if (!m_state) {
        // A refused segment is reported by problem(), the rest here.
        if (m_problem.empty())
            std::fprintf(stderr,
                         "ferrolink: shared interface state %s unavailable; using a private one\n",
                         name());
        // new State() value-initializes, so the private copy also starts all zero, like a fresh
        // segment.
        m_state = new State();
    }
}

SimulatedInterface::~SimulatedInterface()
{
    // Only unmaps: the segment stays for other processes until it is removed.
    if (m_shared)
        munmap(m_state, sizeof(State));
    else
        delete m_state;
}

bool SimulatedInterface::valid() const
{
    return m_shared;
}

uint8_t SimulatedInterface::outputs() const
{
    return m_state->outputs.load();
}

void SimulatedInterface::setOutputs(uint8_t value)
{
    m_state->outputs.store(value);
    // The store comes before the count, so a process that sees the new count and then reads finds
    // the new value.
    ++m_state->changes;
}

uint8_t SimulatedInterface::inputs() const
{
    return m_state->inputs.load();
}

void SimulatedInterface::setInputs(uint8_t value)
{
    m_state->inputs.store(value);
    ++m_state->changes;
}

void SimulatedInterface::setInputLine(int bit, bool on)
{
    // For bit 2 the mask is 00000100: on turns 00000001 into 00000101, and off ands with 11111011.
    // The atomic read-modify-write keeps lines that other processes switch at the same moment. The
    // count rises even if the line already had that state.
    const auto mask = static_cast<uint8_t>(1u << bit);
    if (on)
        m_state->inputs.fetch_or(mask);
    else
        m_state->inputs.fetch_and(static_cast<uint8_t>(~mask));
    ++m_state->changes;
}

uint8_t SimulatedInterface::analogInput(int channel) const
{
    // An out-of-range channel reads 0, and the setters return without counting a change.
    return isChannel(channel) ? m_state->analogInputs[channel - 1].load() : 0;
}

void SimulatedInterface::setAnalogInput(int channel, int value)
{
    if (!isChannel(channel))
        return;
    m_state->analogInputs[channel - 1].store(toByteRange(value));
    ++m_state->changes;
}

uint8_t SimulatedInterface::analogOutput(int channel) const
{
    return isChannel(channel) ? m_state->analogOutputs[channel - 1].load() : 0;
}

void SimulatedInterface::setAnalogOutput(int channel, int value)
{
    if (!isChannel(channel))
        return;
    m_state->analogOutputs[channel - 1].store(toByteRange(value));
    ++m_state->changes;
}

bool SimulatedInterface::portOpen() const
{
    return m_state->portOpen.load() != 0;
}

int16_t SimulatedInterface::port() const
{
    return m_state->port.load();
}

void SimulatedInterface::openPort(int16_t port)
{
    // The port is stored before portOpen, so a reader that sees the port open also sees its
    // number.
    m_state->port.store(port);
    m_state->portOpen.store(1);
    ++m_state->changes;
}

void SimulatedInterface::closePort()
{
    // port() keeps its last value after closing.
    m_state->portOpen.store(0);
    ++m_state->changes;
}

bool SimulatedInterface::hardwareFound() const
{
    return m_state->hardwareFound.load() != 0;
}

void SimulatedInterface::setHardwareFound(bool found)
{
    m_state->hardwareFound.store(found ? 1 : 0);
    ++m_state->changes;
}

uint32_t SimulatedInterface::changes() const
{
    return m_state->changes.load();
}

void SimulatedInterface::reset()
{
    m_state->outputs.store(0);
    m_state->inputs.store(0);
    for (int i = 0; i < AnalogChannels; ++i) {
        m_state->analogInputs[i].store(0);
        m_state->analogOutputs[i].store(0);
    }
    m_state->portOpen.store(0);
    m_state->hardwareFound.store(0);
    m_state->port.store(0);
    // changes is not zeroed but counted once more, so a viewer redraws the zeroed state.
    ++m_state->changes;
}

} // namespace ferrolink
