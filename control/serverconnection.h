// The control's connection to a server: requests out, replies matched to their reads.
#ifndef FERROLINK_SERVERCONNECTION_H
#define FERROLINK_SERVERCONNECTION_H

#include "owedreads.h"
#include "replydecoder.h"
#include "socketsend.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

class QTcpSocket;
class QTimer;

namespace ferrolink {

// The control's connection to a server in network mode: one TCP client
// socket (named Winsock1, reused for every connection), the requests sent on
// it and the replies owed to the reads that wait (OwedReads: in the order
// their requests went out, so a read nested inside another read's wait gets
// its own reply, and a read that gave up keeps its place).
//
// A server that never answers a read (the protocol allows it) would leave
// every later read one reply short: each would take the reply of the read
// before it. So once GiveUpsBeforeAFreshStart reads in a row have given up,
// the connection starts afresh, in the background: the read that gave up
// last says goodbye ("I") and returns 0 at once, as every read that gives
// up does; the server is given GoodbyeWait to close, then the connection to
// it is made again (at most ConnectWait). A write meanwhile is held and
// goes out on the new connection; a read meanwhile waits for the new
// connection within its own reply wait. So with one read left unanswered,
// the one after it gives up as well (its reply went to the first's place)
// and the third is answered on the fresh connection.
//
// The system notices a server PC that went away (its power, its cable)
// within seconds: requests and heartbeats left unacknowledged end the
// connection after UnacknowledgedLimit, and an idle connection is probed
// with keepalives (setSocketOptions). A server that takes nothing for as
// long (its receive window stays shut) ends the same way. Such an end is
// reported through problem(), as any connection that fails; so is a request
// the system refuses because the connection timed out.
//
// What the control queues for a server that does not take it (a stalled or
// suspended one) is bounded: once PendingOutputLimit bytes wait to go out, a
// request is not sent. The connection stays; once the server reads again,
// requests go out as before. The system's own share is bounded as well:
// requests it has not yet sent may fill no more than UnsentLimit bytes.
class ServerConnection : public QObject
{
    Q_OBJECT

public:
    // How long a read waits for its reply.
    static constexpr int ReplyWaitMilliseconds = 5000;
    // The most bytes the connection queues for a server that does not read,
    // on top of what the system's own buffers hold: about 20000 writes, far
    // more than a server that reads ever lets pile up.
    static constexpr qint64 PendingOutputLimit = 64 * 1024;
    // Requests the system holds unsent for a server that does not read.
    static constexpr int UnsentLimit = ferrolink::UnsentLimit;
    // Reads in a row that gave up before the connection starts afresh.
    static constexpr int GiveUpsBeforeAFreshStart = 2;
    // A fresh start's wait for the server to close after the goodbye, and
    // for the new connection.
    static constexpr int GoodbyeWaitMilliseconds = 1000;
    static constexpr int ConnectWaitMilliseconds = 4000;
    // How long requests may go unacknowledged, or untaken by a server that
    // does not read, before the connection ends: longer than a stall that
    // the connection rides out, short enough to notice a dead PC soon.
    static constexpr int UnacknowledgedLimitMilliseconds = 12000;

    // How a read ended.
    enum class ReadStatus {
        Replied, // its reply came
        NotSent, // no connection, or PendingOutputLimit bytes wait to go out
        Ended, // the connection ended (or was closed) before the reply
        TimedOut // no reply within the reply wait
    };

    explicit ServerConnection(QObject *parent = nullptr);
    ~ServerConnection() override;

    // Drops any connection held or being made, and a fresh start under way,
    // and starts connecting to `address` (dotted IPv4 or a host name, passed
    // on unchanged) in the background. Failures are reported through
    // problem().
    void connectToServer(const QString &address, uint16_t port);
    // Closes the connection; reads still waiting give up.
    void close();
    bool isConnected() const;

    // Sends `request` as one piece (sendOrQueue). False, and nothing sent,
    // when there is no connection or PendingOutputLimit bytes already wait
    // to go out (so no more than that and one request ever wait). During a
    // fresh start it is held for the new connection, within the same bound.
    bool send(const QByteArray &request);
    // Sends `request` and handles events until its reply has come; returns
    // the reply. Returns 0 at once when the request cannot be sent, and 0
    // when the connection ends or ReplyWait passes before the reply; it
    // never waits longer than ReplyWait, a fresh start included.
    // `status`, when given, receives how the read ended: a read that gave up
    // says TimedOut, also when a fresh start follows it, and so does one
    // whose fresh connection was not made within its ReplyWait.
    int16_t read(const QByteArray &request, ReadStatus *status = nullptr);

    // How long a read waits for its reply; ReplyWaitMilliseconds at first.
    void setReplyWait(int milliseconds) { m_replyWaitMilliseconds = milliseconds; }
    int replyWait() const { return m_replyWaitMilliseconds; }
    // The socket's last error and its text.
    QAbstractSocket::SocketError socketError() const;
    QString socketErrorString() const;

signals:
    // The connection was refused, could not be made or failed (also when it
    // timed out); `description` says why, in the system's words. An orderly
    // close or a reset by the server is not a problem.
    void problem(const QString &description);
    // The connection was made; it ended (by either side, or by close()). A
    // fresh start is no end: neither is emitted for it, unless the fresh
    // connection could not be made (then disconnected()).
    void connected();
    void disconnected();

private:
    // Where a fresh start is.
    enum class FreshStart { None, Leaving, Connecting };

    void Winsock1_Connect();
    void Winsock1_DataArrival();
    void Winsock1_Error(QAbstractSocket::SocketError error);
    void Winsock1_StateChanged(QAbstractSocket::SocketState state);

    void connectionFailed(int error);
    void open(const QString &address, uint16_t port);
    // Waits for the reply owed to `read`; false if this went away meanwhile.
    bool awaitReply(OwedReads::Read &read);
    void startAfresh();
    // The next step of a fresh start: connect, or end it.
    void continueFreshStart();
    // Ends a fresh start: the held requests go out on the new connection,
    // or disconnected() if the connection is gone.
    void endFreshStart();

    QTcpSocket *Winsock1 = nullptr;
    OwedReads *m_owed = nullptr;
    ReplyDecoder m_replies;
    int m_replyWaitMilliseconds = ReplyWaitMilliseconds;
    // connected() was emitted and disconnected() not yet since.
    bool m_wasConnected = false;
    FreshStart m_freshStart = FreshStart::None;
    // Ends a fresh start's wait for the close and for the new connection.
    QTimer *m_freshStartStep = nullptr;
    QString m_freshAddress;
    quint16 m_freshPort = 0;
    // Requests written during a fresh start, for the new connection.
    QByteArray m_held;
};

} // namespace ferrolink

#endif
