// Sending on a connected TCP socket, and the options every socket of the system carries.
#ifndef FERROLINK_SOCKETSEND_H
#define FERROLINK_SOCKETSEND_H

#include <QByteArrayView>
#include <QtGlobal>

class QAbstractSocket;

namespace ferrolink {

// The most bytes the system itself holds unsent on a socket of ours
// (TCP_NOTSENT_LOWAT), instead of a buffer grown to megabytes for a peer
// that does not read; what a socket queues beyond is its owner's bound.
inline constexpr int UnsentLimit = 16 * 1024;

// Sets the options of a connected socket: no delay (a read that follows a
// write would otherwise wait for the peer's delayed acknowledgement) and
// UnsentLimit. With `deadPeerMilliseconds` above 0 also keepalive probes on
// an idle connection and that limit on how long sent bytes may go
// unacknowledged, so a peer that went away (its power, its cable) ends the
// connection in seconds instead of the system's quarter of an hour. Call it
// once the connection exists: set earlier, the options are dropped.
void setSocketOptions(QAbstractSocket &socket, int deadPeerMilliseconds = 0);

enum class SendResult {
    Sent, // to the system, or the rest queued in the socket's buffer
    NotConnected, // nothing sent
    QueueFull, // nothing sent: `queueLimit` bytes or more wait already
    Failed // the system or the socket's buffer refused the bytes
};

// Sends `bytes` as one piece: straight to the system while nothing waits in
// the socket's buffer (sendAtOnce), what the system did not take through
// that buffer, flushed at once. `error`, when given, receives the system's
// number of a failure the system reported (ENOTCONN for NotConnected,
// ENOBUFS for QueueFull; 0 when the socket's own buffer refused, whose
// error() then says why, and when nothing failed).
SendResult sendOrQueue(QAbstractSocket &socket, QByteArrayView bytes, qint64 queueLimit,
                       int *error = nullptr);

} // namespace ferrolink

#endif
