// A pipe that wakes a thread waiting in poll().
#include "wakepipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace ferrolink {

WakePipe::WakePipe()
{
    // If pipe2 fails, both ends are -1 and isValid() is false.
    if (pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        m_fds[0] = m_fds[1] = -1;
}

WakePipe::~WakePipe()
{
    for (int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

void WakePipe::wake()
{
    // The pipe is non-blocking: when it is full the byte is dropped, but the pipe stays readable,
    // so the wake still arrives.
    const char byte = 1;
    (void)!::write(m_fds[1], &byte, 1);
}

bool WakePipe::drain()
{
    char bytes[64];
    bool woken = false;
    while (::read(m_fds[0], bytes, sizeof bytes) > 0)
        woken = true;
    return woken;
}

} // namespace ferrolink
