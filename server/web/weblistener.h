// The web panel's listening socket, which bounds what connections may hold.
#ifndef FERROLINK_WEBLISTENER_H
#define FERROLINK_WEBLISTENER_H

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

namespace ferrolink {

// A listener for Qt's HTTP server that bounds what browsers and scripts can
// make the server hold: at most MaxConnections connections at once (further
// ones are closed as they come), each reading at most ReadBuffer bytes ahead
// of the server. A request that announces a body over MaxRequestBody bytes
// is answered 413 and closed before it is read; one that does not announce
// it stalls when ReadBuffer is full, holding no more. A connection from which
// nothing arrived for idleLimit() ms is closed, unless it became a page's
// live channel (markLive()).
class WebListener : public QTcpServer
{
    Q_OBJECT

public:
    static constexpr int MaxConnections = 128;
    static constexpr qint64 ReadBuffer = 64 * 1024;
    static constexpr qint64 MaxRequestBody = 16 * 1024;
    static constexpr int IdleLimit = 30000; // ms

    explicit WebListener(QObject *parent = nullptr);

    // The connections open now (WebSockets among them).
    int connections();
    int idleLimit() const { return m_idleLimit; }
    void setIdleLimit(int ms) { m_idleLimit = ms; }
    // `socket` carries a page's live channel now: it may stay silent.
    static void markLive(QTcpSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    static void refuseOverlong(QTcpSocket *socket);
    void closeIdle();

    // Qt's HTTP server takes a socket over and, on an upgrade, drops every
    // connection to its signals: the count goes by which sockets still exist.
    QList<QPointer<QTcpSocket>> m_sockets;
    QElapsedTimer m_clock;
    QTimer m_idleSweep;
    int m_idleLimit = IdleLimit;
};

} // namespace ferrolink

#endif
