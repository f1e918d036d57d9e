// Sending on a connected TCP socket, and the options every socket of the system carries.
#include "socketsend.h"

#include "sendatonce.h"

#include <QAbstractSocket>
#include <QVariant>

#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace ferrolink {

namespace {

// Keepalive probes: the first after 2 s idle, then every 2 s, 3 unanswered
// end the connection.
constexpr int KeepaliveIdleSeconds = 2;
constexpr int KeepaliveIntervalSeconds = 2;
constexpr int KeepaliveProbes = 3;

} // namespace

void setSocketOptions(QAbstractSocket &socket, int deadPeerMilliseconds)
{
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const int descriptor = int(socket.socketDescriptor());
    const auto set = [descriptor](int level, int name, int value) {
        ::setsockopt(descriptor, level, name, &value, sizeof value);
    };
    set(IPPROTO_TCP, TCP_NOTSENT_LOWAT, UnsentLimit);
    if (deadPeerMilliseconds <= 0)
        return;
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    set(IPPROTO_TCP, TCP_USER_TIMEOUT, deadPeerMilliseconds);
    set(IPPROTO_TCP, TCP_KEEPIDLE, KeepaliveIdleSeconds);
    set(IPPROTO_TCP, TCP_KEEPINTVL, KeepaliveIntervalSeconds);
    set(IPPROTO_TCP, TCP_KEEPCNT, KeepaliveProbes);
}

SendResult sendOrQueue(QAbstractSocket &socket, QByteArrayView bytes, qint64 queueLimit, int *error)
{
    int failure = 0;
    const auto result = [&failure, error](SendResult how) {
        if (error)
            *error = failure;
        return how;
    };
    if (socket.state() != QAbstractSocket::ConnectedState) {
        failure = ENOTCONN;
        return result(SendResult::NotConnected);
    }
    // A peer that does not read: the bytes are refused rather than queued
    // without end.
    if (socket.bytesToWrite() >= queueLimit) {
        failure = ENOBUFS;
        return result(SendResult::QueueFull);
    }
    const qsizetype direct
        = socket.bytesToWrite() == 0 ? sendAtOnce(socket.socketDescriptor(), bytes, &failure) : 0;
    if (direct == bytes.size())
        return result(SendResult::Sent);
    if (failure != 0 && failure != EAGAIN)
        return result(SendResult::Failed);
    failure = 0;
    const QByteArrayView rest = bytes.sliced(direct);
    if (socket.write(rest.data(), rest.size()) != rest.size())
        return result(SendResult::Failed);
    socket.flush();
    return result(SendResult::Sent);
}

} // namespace ferrolink
