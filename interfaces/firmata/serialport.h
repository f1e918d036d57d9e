// A serial port taken for this program alone, set to 57600 baud raw 8N1,
// non-blocking, with HUPCL cleared so that closing it does not drop DTR
// (which would reset an Uno or a Nano the next time the port is opened).
#ifndef FERROLINK_SERIALPORT_H
#define FERROLINK_SERIALPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace ferrolink {

class SerialPort
{
public:
    // How an open failed, for a caller that tries several ports.
    enum class Failure { None, Missing, Denied, InUse, Other };

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Opens `device`; false with error() a line for a person when it cannot.
    // A port another program holds (flock, TIOCEXCL) is refused untouched.
    bool open(const std::string &device);
    void close();

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    const std::string &device() const { return m_device; }
    // Writes all of `bytes`, false when the port failed or would block.
    bool write(const uint8_t *bytes, size_t count);
    const std::string &error() const { return m_error; }
    Failure failure() const { return m_failure; }

private:
    bool fail(Failure failure, const std::string &message);

    int m_fd = -1;
    std::string m_device;
    std::string m_error;
    Failure m_failure = Failure::None;
};

} // namespace ferrolink

#endif
