// Takes the web panel's connections, as many as it may hold and no more.
#include "weblistener.h"

#include "socketsend.h"

#include <QTcpSocket>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include <unistd.h>

namespace ferrolink {

namespace {

const char *const LastDataProperty = "ferrolinkLastData";
const char *const LiveProperty = "ferrolinkLive";

// The Content-Length of the request whose head starts `head`; -1 if none
// is given or the head is not complete.
qint64 announcedLength(const QByteArray &head)
{
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return -1;
    for (const QByteArray &line : head.left(end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0
            && line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&ok);
            return ok ? length : std::numeric_limits<qint64>::max();
        }
    }
    return -1;
}

} // namespace

WebListener::WebListener(QObject *parent) : QTcpServer(parent)
{
    m_clock.start();
    connect(&m_idleSweep, &QTimer::timeout, this, &WebListener::closeIdle);
    m_idleSweep.start(1000);
}

void WebListener::markLive(QTcpSocket *socket)
{
    socket->setProperty(LiveProperty, true);
}

void WebListener::closeIdle()
{
    m_idleSweep.setInterval(std::clamp(m_idleLimit / 4, 10, 1000));
    const qint64 now = m_clock.elapsed();
    for (const auto &socket : std::as_const(m_sockets))
        if (socket && !socket->property(LiveProperty).toBool()
            && now - socket->property(LastDataProperty).toLongLong() > m_idleLimit)
            socket->disconnectFromHost();
}

int WebListener::connections()
{
    m_sockets.removeAll(nullptr);
    return int(m_sockets.size());
}

void WebListener::incomingConnection(qintptr descriptor)
{
    if (connections() >= MaxConnections) {
        ::close(int(descriptor));
        return;
    }
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    setSocketOptions(*socket);
    socket->setReadBufferSize(ReadBuffer);
    m_sockets.append(socket);
    // Before the HTTP server's own handler, which is connected when it takes
    // the socket: a request's head is looked at before anything of it is read.
    socket->setProperty(LastDataProperty, m_clock.elapsed());
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        socket->setProperty(LastDataProperty, m_clock.elapsed());
        refuseOverlong(socket);
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    addPendingConnection(socket);
    emit newConnection();
}

void WebListener::refuseOverlong(QTcpSocket *socket)
{
    if (!socket->isOpen() || socket->isTransactionStarted())
        return;
    const QByteArray head = socket->peek(ReadBuffer);
    const qint64 length = announcedLength(head);
    if (length <= MaxRequestBody)
        return;
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\n"
                  "Content-Length: 36\r\nConnection: close\r\n\r\n"
                  "{\"error\":\"the request is too large\"}");
    // The body is read and dropped before the connection closes, so that the
    // client, still sending, sees the answer rather than a reset connection.
    auto remaining = std::make_shared<qint64>(head.indexOf("\r\n\r\n") + 4 + length);
    const auto drop = [socket, remaining] {
        while (*remaining > 0 && socket->bytesAvailable() > 0)
            *remaining -= socket->skip(std::min(*remaining, ReadBuffer));
        if (*remaining <= 0)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::readyRead, socket, drop);
    drop();
}

} // namespace ferrolink
