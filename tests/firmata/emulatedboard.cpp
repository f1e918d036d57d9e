// An emulated Firmata board on a pseudo-terminal.
#include "emulatedboard.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace ferrolink {

// Emulates a board behind a pseudo-terminal that hosts reach through the symlink m_link, with a
// worker thread driving it. The thread polls a wake eventfd, inotify open and close events on the
// slave side, and the master for host bytes, and it holds m_mutex except while in poll. Host opens
// and closes model DTR: the first open can reboot the firmware, and the last close drops DTR if
// HUPCL is set. Once a boot ends, the thread sends the start report unless the board is silent,
// then sends a sample every sampling period. Every public method takes the same mutex before
// touching the firmware model or the pseudo-terminal.
EmulatedBoard::EmulatedBoard(const std::string &link, const Options &options)
    : m_link(link), m_options(options), m_firmware(options.kind)
{
    m_firmware.replaceReply(0x6B, options.capabilities);
    m_firmware.replaceReply(0x69, options.mapping);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The pseudo-terminal must exist before the thread starts, because run reads m_master and
    // m_inotify at once.
    openPty();
    m_thread = std::thread(&EmulatedBoard::run, this);
}

EmulatedBoard::~EmulatedBoard()
{
    // Making the eventfd readable ends poll and run; joining before closePty keeps the thread off
    // descriptors that are being closed.
    const uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof one);
    m_thread.join();
    closePty();
    close(m_wake);
}

void EmulatedBoard::openPty()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    grantpt(m_master);
    unlockpt(m_master);
    const std::string slave = ptsname(m_master);
    // A USB serial port's defaults: 9600 baud, cooked, HUPCL.
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings {};
    tcgetattr(fd, &settings);
    cfsetspeed(&settings, B9600);
    settings.c_cflag |= HUPCL | CLOCAL;
    tcsetattr(fd, TCSANOW, &settings);
    ::close(fd);
    // The watch is added only after the board's own open and close of the slave, so only host
    // opens are counted.
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(m_inotify, slave.c_str(), IN_OPEN | IN_CLOSE);
    // symlink fails if the link already exists, so any old link is removed first.
    unlink(m_link.c_str());
    (void)!symlink(slave.c_str(), m_link.c_str());
    m_opens = 0;
    m_dtrLow = true;
    boot(); // power on
}

void EmulatedBoard::closePty()
{
    unlink(m_link.c_str());
    // Setting -1 makes run skip these descriptors, and poll ignores a negative fd.
    for (int *fd : { &m_master, &m_inotify }) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    m_opens = 0;
}

void EmulatedBoard::unplug()
{
    std::lock_guard lock(m_mutex);
    closePty();
}

void EmulatedBoard::plugIn()
{
    std::lock_guard lock(m_mutex);
    openPty();
}

void EmulatedBoard::pressReset()
{
    std::lock_guard lock(m_mutex);
    boot();
}

void EmulatedBoard::freeze()
{
    std::lock_guard lock(m_mutex);
    m_frozen = true;
}

void EmulatedBoard::thaw()
{
    std::lock_guard lock(m_mutex);
    m_frozen = false;
    // After a thaw, reads take at most 64 bytes at a time.
    m_paced = true;
}

void EmulatedBoard::boot()
{
    m_firmware.reset();
    m_booting = true;
    m_bootEnd = Clock::now() + m_options.bootTime;
    ++m_resets;
}

void EmulatedBoard::run()
{
    for (;;) {
        std::unique_lock lock(m_mutex);
        const auto now = Clock::now();
        const auto next = m_booting ? m_bootEnd : m_nextSample;
        // For example, a deadline 250.3 ms away rounds up to 251 and is clamped to 100, so the
        // deadlines are rechecked at least every 100 ms; a passed deadline gives 0.
        const auto wait = std::clamp<long>(
            std::chrono::ceil<std::chrono::milliseconds>(next - now).count(), 0, 100);
        pollfd fds[3] = { { m_wake, POLLIN, 0 },
                          { m_inotify, POLLIN, 0 },
                          { m_opens > 0 && !m_frozen ? m_master : -1, POLLIN, 0 } };
        // Unlocking lets public calls run while the thread waits.
        lock.unlock();
        poll(fds, 3, int(wait));
        lock.lock();
        if (fds[0].revents)
            return;
        // unplug may have closed the descriptors during poll, hence the checks.
        if (m_inotify >= 0 && fds[1].revents)
            takeOpensAndCloses();
        if (m_master >= 0 && fds[2].revents)
            takeHostBytes();
        if (m_booting && Clock::now() >= m_bootEnd) {
            m_booting = false;
            if (!m_options.silent)
                send(m_firmware.startReport());
        }
        if (!m_booting && !m_frozen && Clock::now() >= m_nextSample) {
            send(m_firmware.sample());
            m_nextSample = Clock::now() + m_options.sampling;
        }
    }
}

void EmulatedBoard::takeOpensAndCloses()
{
    alignas(inotify_event) char events[1024];
    const ssize_t length = read(m_inotify, events, sizeof events);
    for (ssize_t at = 0; at < length;) {
        const auto *event = reinterpret_cast<const inotify_event *>(events + at);
        // DTR rises on the first open; a rising DTR resets an Uno.
        if ((event->mask & IN_OPEN) && m_opens++ == 0) {
            if (m_dtrLow && m_options.resetOnOpen)
                boot();
            m_dtrLow = false;
        }
        // The last close drops DTR if HUPCL is set at that moment.
        if ((event->mask & IN_CLOSE) && m_opens > 0 && --m_opens == 0) {
            // Bytes written just before the close are taken while the master is still readable.
            takeHostBytes();
            termios settings {};
            // If the settings cannot be read, DTR counts as low.
            m_dtrLow = tcgetattr(m_master, &settings) != 0 || (settings.c_cflag & HUPCL);
        }
        // Each event is its header plus a name of len bytes.
        at += ssize_t(sizeof(inotify_event) + event->len);
    }
}

void EmulatedBoard::takeHostBytes()
{
    uint8_t bytes[512];
    termios settings {};
    tcgetattr(m_master, &settings);
    // A host not at 57600 baud raw would send garbage to a real board.
    const bool understood = cfgetospeed(&settings) == B57600 && !(settings.c_lflag & ICANON);
    // What arrives at once beyond the 64 bytes of an Uno's receive buffer is
    // lost, as it is while the firmware is busy sending its answers.
    ssize_t count;
    // The non-blocking master reads until it is empty; unpaced reads take up to 512 bytes, but
    // only the first 64 reach the firmware.
    while (!m_frozen && (count = read(m_master, bytes, m_paced ? 64 : sizeof bytes)) > 0) {
        if (!m_booting && understood && !m_options.silent)
            send(m_firmware.receive(bytes, std::min<size_t>(size_t(count), 64)));
    }
}

void EmulatedBoard::send(const FirmataBytes &bytes)
{
    // With no host open, the output is dropped.
    if (m_opens > 0 && m_master >= 0 && !bytes.empty())
        (void)!write(m_master, bytes.data(), bytes.size());
}

void EmulatedBoard::setInput(int pin, int drive)
{
    std::lock_guard lock(m_mutex);
    const auto report = m_firmware.setInput(pin, drive);
    // During a boot the pin still changes, but its report is not sent.
    if (!m_booting)
        send(report);
}

void EmulatedBoard::setAnalog(int channel, int value)
{
    std::lock_guard lock(m_mutex);
    m_firmware.setAnalog(channel, value);
}

bool EmulatedBoard::level(int pin) const
{
    std::lock_guard lock(m_mutex);
    return m_firmware.level(pin);
}

int EmulatedBoard::pwm(int pin) const
{
    std::lock_guard lock(m_mutex);
    return m_firmware.pwm(pin);
}

int EmulatedBoard::mode(int pin) const
{
    std::lock_guard lock(m_mutex);
    return m_firmware.mode(pin);
}

int EmulatedBoard::resets() const
{
    std::lock_guard lock(m_mutex);
    return m_resets;
}

bool EmulatedBoard::hostOpen() const
{
    std::lock_guard lock(m_mutex);
    // A host that opened the port during a boot does not count yet.
    return m_opens > 0 && !m_booting;
}

std::vector<FirmataBytes> EmulatedBoard::received() const
{
    std::lock_guard lock(m_mutex);
    return m_firmware.received();
}

void EmulatedBoard::clearReceived()
{
    std::lock_guard lock(m_mutex);
    m_firmware.clearReceived();
}

} // namespace ferrolink
