// A pipe that wakes a thread waiting in poll(): one side writes a byte, the
// other polls the read end and drains it.
#ifndef FERROLINK_WAKEPIPE_H
#define FERROLINK_WAKEPIPE_H

namespace ferrolink {

class WakePipe
{
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe &) = delete;
    WakePipe &operator=(const WakePipe &) = delete;

    bool isValid() const { return m_fds[0] >= 0; }
    int readEnd() const { return m_fds[0]; } // to poll
    void wake();
    // Whether it was woken; takes back every wake.
    bool drain();

private:
    int m_fds[2] = { -1, -1 };
};

} // namespace ferrolink

#endif
