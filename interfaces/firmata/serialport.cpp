// A serial port taken for this program alone, set to 57600 baud raw 8N1.
#include "serialport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ferrolink {

namespace {

const char *const InUse = " is in use by another program (a halvex holding it is reached with "
                          "ferrolink -s 127.0.0.1)";

// The longest a close waits for the port to send what it holds.
constexpr auto DrainBound = std::chrono::seconds(1);

} // namespace

SerialPort::~SerialPort()
{
    close();
}

bool SerialPort::fail(Failure failure, const std::string &message)
{
    close();
    m_failure = failure;
    m_error = message;
    return false;
}

bool SerialPort::open(const std::string &device, bool gentle)
{
    close();
    m_device = device;
    m_failure = Failure::None;
    m_error.clear();
    m_saved = false;
    // Non-blocking, so that the open does not wait for a carrier.
    m_fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENODEV || error == ENXIO)
            return fail(Failure::Missing, "no such device: " + device);
        if (error == EACCES || error == EPERM)
            return fail(Failure::Denied,
                        "permission denied on " + device + " (add yourself to the group dialout)");
        if (error == EBUSY)
            return fail(Failure::InUse, device + InUse);
        return fail(Failure::Other, "cannot open " + device + ": " + std::strerror(error));
    }
    // Root passes TIOCEXCL, so the lock and the flag are looked at first; a
    // refused open changes nothing.
    int exclusive = 0;
    if (flock(m_fd, LOCK_EX | LOCK_NB) != 0
        || (ioctl(m_fd, TIOCGEXCL, &exclusive) == 0 && exclusive))
        return fail(Failure::InUse, device + InUse);
    // Input nobody has read yet belongs to another program: a search
    // leaves such a port untouched.
    int waiting = 0;
    if (gentle && ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting > 0)
        return fail(Failure::InUse, device + " holds input for another program");
    termios settings {};
    if (tcgetattr(m_fd, &settings) != 0)
        return fail(Failure::Other, device + " is not a serial port");
    m_oldSettings = settings;
    m_haveLines = ioctl(m_fd, TIOCMGET, &m_oldLines) == 0;
    m_saved = gentle;
    ioctl(m_fd, TIOCEXCL);
    cfmakeraw(&settings);
    settings.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | HUPCL);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1; // so that a read with nothing there says EAGAIN, not 0
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, B57600);
    cfsetospeed(&settings, B57600);
    if (tcsetattr(m_fd, TCSANOW, &settings) != 0) {
        const std::string why = std::strerror(errno);
        restore();
        return fail(Failure::Other, "cannot set up " + device + ": " + why);
    }
    if (!gentle)
        tcflush(m_fd, TCIFLUSH);
    return true;
}

void SerialPort::restore()
{
    if (m_fd < 0 || !m_saved)
        return;
    m_queue.clear();
    m_sent = 0;
    tcflush(m_fd, TCOFLUSH); // only what this program wrote
    tcsetattr(m_fd, TCSANOW, &m_oldSettings);
    if (m_haveLines)
        ioctl(m_fd, TIOCMSET, &m_oldLines);
    ioctl(m_fd, TIOCNXCL);
    m_saved = false;
}

void SerialPort::close()
{
    if (m_fd < 0)
        return;
    // The kernel's own drain on close waits up to 30 s for a port that
    // takes nothing; this one a second, then drops the rest.
    const auto end = Clock::now() + DrainBound;
    for (int waiting = 1; Clock::now() < end;) {
        flush();
        if (unsent() == 0 && (ioctl(m_fd, TIOCOUTQ, &waiting) != 0 || waiting == 0))
            break;
        pollfd fd { m_fd, POLLOUT, 0 };
        poll(&fd, 1, 10);
    }
    tcflush(m_fd, TCOFLUSH);
    ioctl(m_fd, TIOCNXCL); // a pseudo-terminal keeps it past the close
    ::close(m_fd); // also releases the lock; HUPCL is off, so DTR stays up
    m_fd = -1;
    m_queue.clear();
    m_sent = 0;
}

bool SerialPort::write(const uint8_t *bytes, size_t count)
{
    if (m_fd < 0)
        return false;
    if (unsent() == 0) {
        m_queue.clear();
        m_sent = 0;
        m_progress = Clock::now();
    }
    m_queue.insert(m_queue.end(), bytes, bytes + count);
    return flush();
}

bool SerialPort::flush()
{
    while (m_fd >= 0 && unsent() > 0) {
        const ssize_t written = ::write(m_fd, m_queue.data() + m_sent, unsent());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN)
            return true;
        if (written <= 0)
            return false;
        m_sent += size_t(written);
        m_progress = Clock::now();
    }
    if (unsent() == 0) {
        m_queue.clear();
        m_sent = 0;
    }
    return m_fd >= 0;
}

SerialPort::Clock::time_point SerialPort::stuckSince() const
{
    return unsent() == 0 ? Clock::now() : m_progress;
}

} // namespace ferrolink
