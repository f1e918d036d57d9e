// A serial port taken for this program alone, set to 57600 baud raw 8N1,
// non-blocking, with HUPCL cleared so that closing it does not drop DTR
// (which would reset an Uno or a Nano the next time the port is opened).
// What is written goes through a queue of its own: a port that takes no
// more bytes for now keeps the rest for the next flush(), so nothing is
// lost and nothing waits.
#ifndef FERROLINK_SERIALPORT_H
#define FERROLINK_SERIALPORT_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <termios.h>
#include <vector>

namespace ferrolink {

class SerialPort
{
public:
    using Clock = std::chrono::steady_clock;
    // How an open failed, for a caller that tries several ports.
    enum class Failure { None, Missing, Denied, InUse, Other };

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Opens `device`; false with error() a line for a person when it cannot.
    // A port another program holds (flock, TIOCEXCL) is refused untouched.
    // `gentle` (a search among ports that may hold no board): the port's
    // settings and modem lines are kept for restore(), and its input is
    // not flushed.
    bool open(const std::string &device, bool gentle = false);
    // Puts back the settings and modem lines the port had before a gentle
    // open, dropping only what this program queued for it.
    void restore();
    // Closes, waiting at most a second for the port to send what it holds.
    void close();

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    const std::string &device() const { return m_device; }
    // Queues `bytes` and sends what the port takes now; false when the port
    // failed (the bytes are then dropped with the port).
    bool write(const uint8_t *bytes, size_t count);
    // Sends what the queue holds as far as the port takes it.
    bool flush();
    size_t unsent() const { return m_queue.size() - m_sent; }
    // Since when the queue waits with no byte taken (now when it is empty).
    Clock::time_point stuckSince() const;
    const std::string &error() const { return m_error; }
    Failure failure() const { return m_failure; }

private:
    bool fail(Failure failure, const std::string &message);

    int m_fd = -1;
    std::string m_device;
    std::string m_error;
    Failure m_failure = Failure::None;
    std::vector<uint8_t> m_queue;
    size_t m_sent = 0;
    Clock::time_point m_progress;
    bool m_saved = false;
    termios m_oldSettings {};
    int m_oldLines = 0;
    bool m_haveLines = false;
};

} // namespace ferrolink

#endif
