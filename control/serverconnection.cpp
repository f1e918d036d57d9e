// The control's connection to a server: requests out, replies matched to their reads.
#include "serverconnection.h"

#include "protocol.h"
#include "sendatonce.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace ferrolink {

// One read waiting for its reply; lives on the waiting read's stack.
struct ServerConnection::OwedRead
{
    std::optional<int16_t> reply;
    bool over = false; // the reply came, or the read gave up
    bool gaveUp = false; // its deadline passed
    std::chrono::steady_clock::time_point giveUpAt;
};

ServerConnection::ServerConnection(QObject *parent)
    : QObject(parent), Winsock1(new QTcpSocket(this)), m_replyWait(new QTimer(this))
{
    m_replyWait->setSingleShot(true);
    m_replyWait->setTimerType(Qt::PreciseTimer);
    connect(m_replyWait, &QTimer::timeout, this, &ServerConnection::giveUpLateReads);
    Winsock1->setObjectName(QStringLiteral("Winsock1"));
    connect(Winsock1, &QTcpSocket::connected, this, &ServerConnection::Winsock1_Connect);
    connect(Winsock1, &QTcpSocket::readyRead, this, &ServerConnection::Winsock1_DataArrival);
    connect(Winsock1, &QTcpSocket::errorOccurred, this, &ServerConnection::Winsock1_Error);
    connect(Winsock1, &QTcpSocket::stateChanged, this, &ServerConnection::Winsock1_StateChanged);
}

ServerConnection::~ServerConnection()
{
    // A read waiting further down the stack must not wait on a connection
    // that no longer exists.
    giveUpOwedReads();
    Winsock1->disconnect(this);
}

void ServerConnection::connectToServer(const QString &address, uint16_t port)
{
    endFreshStart();
    open(address, port);
}

void ServerConnection::open(const QString &address, uint16_t port)
{
    Winsock1->abort();
    m_replies.clear();
    giveUpOwedReads();
    Winsock1->connectToHost(address, port);
}

void ServerConnection::close()
{
    Winsock1->close();
    m_replies.clear();
    giveUpOwedReads();
    endFreshStart();
}

bool ServerConnection::isConnected() const
{
    return Winsock1->state() == QAbstractSocket::ConnectedState;
}

bool ServerConnection::send(const QByteArray &request)
{
    if (!isConnected())
        return false;
    // A server that does not read: the request is lost rather than queued
    // without end.
    if (Winsock1->bytesToWrite() >= PendingOutputLimit)
        return false;
    // Straight to the system while nothing waits in the socket's buffer.
    int error = 0;
    const qsizetype direct = Winsock1->bytesToWrite() == 0
        ? sendAtOnce(Winsock1->socketDescriptor(), request, &error)
        : 0;
    if (direct == request.size())
        return true;
    if (error != 0 && error != EAGAIN) {
        connectionFailed(error);
        return false;
    }
    // What the system did not take goes through the socket's buffer.
    const QByteArray rest = request.sliced(direct);
    if (Winsock1->write(rest) != rest.size())
        return false;
    Winsock1->flush();
    return isConnected();
}

QAbstractSocket::SocketError ServerConnection::socketError() const
{
    return Winsock1->error();
}

QString ServerConnection::socketErrorString() const
{
    return Winsock1->errorString();
}

int16_t ServerConnection::read(const QByteArray &request, ReadStatus *status)
{
    ReadStatus ignored;
    ReadStatus &how = status ? *status : ignored;
    how = ReadStatus::NotSent;
    if (!send(request))
        return 0;
    how = ReadStatus::Ended;

    OwedRead owed;
    owed.giveUpAt
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_replyWaitMilliseconds);
    m_owed.push_back(&owed);
    // One timer for all the reads owed: armed for the oldest, it is not
    // touched while replies come in time.
    if (!m_replyWait->isActive())
        m_replyWait->start(m_replyWaitMilliseconds);

    // Sleeps in the event loop until something happens: the reply's arrival,
    // the end of the connection or the deadline each wake it.
    const QPointer<ServerConnection> alive(this);
    while (!owed.over) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!alive)
            return 0;
        // Bytes that came while a data handler further down the stack was
        // busy raise no new readyRead: take them here.
        if (!owed.over && Winsock1->bytesAvailable() > 0)
            Winsock1_DataArrival();
    }
    if (owed.reply)
        how = ReadStatus::Replied;
    else if (owed.gaveUp)
        how = ReadStatus::TimedOut;
    if (owed.gaveUp && m_giveUpsInARow >= GiveUpsBeforeAFreshStart)
        startAfresh();
    return owed.reply.value_or(0);
}

void ServerConnection::Winsock1_Connect()
{
    // Set here: before the connection exists they are dropped.
    setSystemOptions();
    // A fresh start's new connection continues the one before it.
    if (m_wasConnected)
        return;
    m_wasConnected = true;
    emit connected();
}

// Without TCP_NODELAY a read that follows a write waits for the delayed
// acknowledgement. The rest bounds what the system holds for a server that
// does not read, and ends a connection to a server PC that went away in
// seconds instead of the system's quarter of an hour.
void ServerConnection::setSystemOptions()
{
    Winsock1->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Winsock1->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int descriptor = int(Winsock1->socketDescriptor());
    const auto set = [descriptor](int level, int name, int value) {
        ::setsockopt(descriptor, level, name, &value, sizeof value);
    };
    set(IPPROTO_TCP, TCP_NOTSENT_LOWAT, UnsentLimit);
    set(IPPROTO_TCP, TCP_USER_TIMEOUT, UnacknowledgedLimitMilliseconds);
    set(IPPROTO_TCP, TCP_KEEPIDLE, 2);
    set(IPPROTO_TCP, TCP_KEEPINTVL, 2);
    set(IPPROTO_TCP, TCP_KEEPCNT, 3);
}

// The system refused a request: a connection the server closed or reset
// ends as an orderly close does; any other failure, a timeout above all, is
// a problem. Ending it gives up the reads that wait.
void ServerConnection::connectionFailed(int error)
{
    Winsock1->abort();
    if (error != EPIPE && error != ECONNRESET)
        emit problem(QString::fromLocal8Bit(std::strerror(error)));
}

void ServerConnection::Winsock1_DataArrival()
{
    // Through a small buffer on the stack: replies are a few bytes, and
    // readAll() would allocate for each arrival.
    char bytes[256];
    for (qint64 got; (got = Winsock1->read(bytes, sizeof bytes)) > 0;)
        m_replies.feed(QByteArrayView(bytes, got));
    while (const std::optional<int16_t> reply = m_replies.next()) {
        if (m_owed.empty())
            continue; // nobody asked for it
        OwedRead *oldest = m_owed.front();
        m_owed.pop_front();
        if (!oldest)
            continue; // its read gave up
        oldest->reply = *reply;
        oldest->over = true;
        m_giveUpsInARow = 0;
    }
}

void ServerConnection::Winsock1_Error(QAbstractSocket::SocketError error)
{
    // The server closing the connection (after the goodbye, or its
    // watchdog) ends it as it should; a reset is reported the same way.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    emit problem(Winsock1->errorString());
}

void ServerConnection::Winsock1_StateChanged(QAbstractSocket::SocketState state)
{
    if (state == QAbstractSocket::ConnectedState)
        return;
    // Replies that came before the end still answer their reads.
    if (Winsock1->bytesAvailable() > 0)
        Winsock1_DataArrival();
    giveUpOwedReads();
    if (state == QAbstractSocket::UnconnectedState && m_wasConnected && !m_startingAfresh) {
        m_wasConnected = false;
        emit disconnected();
    }
}

// The reads past their deadline give up; the timer then waits for the
// earliest deadline of those still waiting.
void ServerConnection::giveUpLateReads()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<OwedRead *> late;
    std::optional<std::chrono::steady_clock::time_point> next;
    for (OwedRead *read : m_owed) {
        if (!read || read->over)
            continue;
        if (read->giveUpAt <= now)
            late.push_back(read);
        else if (!next || read->giveUpAt < *next)
            next = read->giveUpAt;
    }
    for (OwedRead *read : late) {
        forget(read);
        read->gaveUp = true;
        ++m_giveUpsInARow;
    }
    if (next)
        m_replyWait->start(int(std::chrono::ceil<std::chrono::milliseconds>(*next - now).count()));
}

// The read keeps its place: its reply is still to come, and must not be
// taken by the reads after it.
void ServerConnection::forget(OwedRead *read)
{
    std::replace(m_owed.begin(), m_owed.end(), read, static_cast<OwedRead *>(nullptr));
    read->over = true;
}

// Says goodbye, lets the server close, and connects to it again: no reply
// of the old connection is owed any more.
void ServerConnection::startAfresh()
{
    if (m_startingAfresh || !isConnected())
        return;
    m_startingAfresh = true;
    m_giveUpsInARow = 0;
    const QString address = Winsock1->peerName();
    const quint16 port = Winsock1->peerPort();
    send(protocol::encodeRequest(protocol::Goodbye));
    // close() or connectToServer() meanwhile end the fresh start: the
    // connection is then the caller's.
    if (!waitUntil([this] { return Winsock1->state() == QAbstractSocket::UnconnectedState; },
                   GoodbyeWaitMilliseconds)
        || !m_startingAfresh)
        return;
    open(address, port);
    if (!waitUntil(
            [this] {
                const QAbstractSocket::SocketState state = Winsock1->state();
                return state == QAbstractSocket::ConnectedState
                    || state == QAbstractSocket::UnconnectedState;
            },
            ConnectWaitMilliseconds)
        || !m_startingAfresh)
        return;
    endFreshStart();
}

void ServerConnection::endFreshStart()
{
    m_startingAfresh = false;
    if (m_wasConnected && Winsock1->state() == QAbstractSocket::UnconnectedState) {
        m_wasConnected = false;
        emit disconnected();
    }
}

template<typename Done> bool ServerConnection::waitUntil(Done done, int milliseconds)
{
    const QPointer<ServerConnection> alive(this);
    const QDeadlineTimer deadline(milliseconds, Qt::PreciseTimer);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done() && !deadline.hasExpired()) {
        wake.start(int(std::max<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!alive)
            return false;
    }
    return true;
}

void ServerConnection::giveUpOwedReads()
{
    for (OwedRead *read : m_owed) {
        if (read)
            read->over = true;
    }
    m_owed.clear();
}

} // namespace ferrolink
