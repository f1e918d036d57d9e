// Hands bytes straight to the system on a connected socket, without Qt's buffer.
#include "sendatonce.h"

#include <cerrno>

#include <sys/socket.h>

namespace ferrolink {

qsizetype sendAtOnce(qintptr descriptor, QByteArrayView bytes, int *error)
{
    int failure = 0;
    ssize_t sent = 0;
    if (descriptor < 0) {
        failure = EBADF;
    } else if (!bytes.isEmpty()) {
        do {
            sent = ::send(int(descriptor), bytes.data(), size_t(bytes.size()),
                          MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0)
            failure = errno == EWOULDBLOCK ? EAGAIN : errno;
    }
    if (error)
        *error = failure;
    return sent > 0 ? qsizetype(sent) : 0;
}

} // namespace ferrolink
