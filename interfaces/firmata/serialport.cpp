// A serial port taken for this program alone, set to 57600 baud raw 8N1.
#include "serialport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ferrolink {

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

bool SerialPort::open(const std::string &device)
{
    close();
    m_device = device;
    m_failure = Failure::None;
    m_error.clear();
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
            return fail(Failure::InUse,
                        device
                            + " is in use by another program (a halvex "
                              "holding it is reached with ferrolink -s "
                              "127.0.0.1)");
        return fail(Failure::Other, "cannot open " + device + ": " + std::strerror(error));
    }
    // Root passes TIOCEXCL, so the lock is what keeps two programs apart; it
    // is taken before the port is touched, so a refused open changes nothing.
    if (flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return fail(Failure::InUse,
                    device
                        + " is in use by another program (a halvex holding "
                          "it is reached with ferrolink -s 127.0.0.1)");
    termios settings {};
    if (tcgetattr(m_fd, &settings) != 0)
        return fail(Failure::Other, device + " is not a serial port");
    ioctl(m_fd, TIOCEXCL);
    cfmakeraw(&settings);
    settings.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | HUPCL);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1; // so that a read with nothing there says EAGAIN, not 0
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, B57600);
    cfsetospeed(&settings, B57600);
    if (tcsetattr(m_fd, TCSANOW, &settings) != 0)
        return fail(Failure::Other, "cannot set up " + device + ": " + std::strerror(errno));
    tcflush(m_fd, TCIFLUSH);
    return true;
}

void SerialPort::close()
{
    if (m_fd >= 0)
        ::close(m_fd); // also releases the lock; HUPCL is off, so DTR stays up
    m_fd = -1;
}

bool SerialPort::write(const uint8_t *bytes, size_t count)
{
    while (m_fd >= 0 && count > 0) {
        const ssize_t written = ::write(m_fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= size_t(written);
    }
    return m_fd >= 0;
}

} // namespace ferrolink
