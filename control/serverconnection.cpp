// The control's connection to a server: requests out, replies matched to their reads.
#include "serverconnection.h"

#include "eventwait.h"
#include "protocol.h"

#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace ferrolink {

ServerConnection::ServerConnection(QObject *parent)
    : QObject(parent), Winsock1(new QTcpSocket(this)), m_owed(new OwedReads(this)),
      m_freshStartStep(new QTimer(this))
{
    m_freshStartStep->setSingleShot(true);
    m_freshStartStep->setTimerType(Qt::PreciseTimer);
    connect(m_freshStartStep, &QTimer::timeout, this, &ServerConnection::continueFreshStart);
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
    m_owed->endAll();
    Winsock1->disconnect(this);
}

// What was held for a fresh connection is dropped with it.
void ServerConnection::connectToServer(const QString &address, uint16_t port)
{
    m_held.clear();
    endFreshStart();
    open(address, port);
}

void ServerConnection::open(const QString &address, uint16_t port)
{
    Winsock1->abort();
    m_replies.clear();
    m_owed->endAll();
    Winsock1->connectToHost(address, port);
}

void ServerConnection::close()
{
    Winsock1->close();
    m_replies.clear();
    m_owed->endAll();
    m_held.clear();
    endFreshStart();
}

bool ServerConnection::isConnected() const
{
    return Winsock1->state() == QAbstractSocket::ConnectedState;
}

bool ServerConnection::send(const QByteArray &request)
{
    if (m_freshStart != FreshStart::None) {
        if (m_held.size() >= PendingOutputLimit)
            return false;
        m_held += request;
        return true;
    }
    int error = 0;
    switch (sendOrQueue(*Winsock1, request, PendingOutputLimit, &error)) {
    case SendResult::Sent:
        return isConnected();
    case SendResult::Failed:
        if (error != 0)
            connectionFailed(error);
        return false;
    case SendResult::NotConnected:
    case SendResult::QueueFull:
        return false;
    }
    return false;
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
    const auto giveUpAt
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_replyWaitMilliseconds);
    // A fresh start under way: its new connection comes within this read's
    // own wait, or the read gives up.
    if (m_freshStart != FreshStart::None) {
        const WaitEnd end = waitHandlingEvents([this] { return m_freshStart == FreshStart::None; },
                                               deadlineIn(m_replyWaitMilliseconds), this);
        if (end == WaitEnd::WaiterGone)
            return 0;
        if (end == WaitEnd::TimeUp) {
            how = ReadStatus::TimedOut;
            return 0;
        }
    }
    how = ReadStatus::NotSent;
    if (!send(request))
        return 0;
    how = ReadStatus::Ended;

    OwedReads::Read owed;
    m_owed->add(&owed, giveUpAt);
    if (!awaitReply(owed))
        return 0;
    if (owed.reply)
        how = ReadStatus::Replied;
    else if (owed.gaveUp)
        how = ReadStatus::TimedOut;
    if (owed.gaveUp && m_owed->giveUpsInARow() >= GiveUpsBeforeAFreshStart)
        startAfresh();
    return owed.reply.value_or(0);
}

// Sleeps in the event loop until something happens: the reply's arrival,
// the end of the connection or the deadline each end the wait.
bool ServerConnection::awaitReply(OwedReads::Read &read)
{
    const auto over = [this, &read] {
        // Bytes that came while a data handler further down the stack was
        // busy raise no new readyRead: take them here.
        if (!read.over && Winsock1->bytesAvailable() > 0)
            Winsock1_DataArrival();
        return read.over;
    };
    return waitHandlingEvents(over, NoDeadline, this) != WaitEnd::WaiterGone;
}

void ServerConnection::Winsock1_Connect()
{
    // Set here: before the connection exists they are dropped.
    setSocketOptions(*Winsock1, UnacknowledgedLimitMilliseconds);
    // A fresh start's new connection continues the one before it.
    if (m_freshStart != FreshStart::None) {
        endFreshStart();
        return;
    }
    if (m_wasConnected)
        return;
    m_wasConnected = true;
    emit connected();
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
    while (const std::optional<int16_t> reply = m_replies.next())
        m_owed->answer(*reply);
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
    m_owed->endAll();
    if (state != QAbstractSocket::UnconnectedState)
        return;
    // The server closed after the goodbye, or the new connection failed:
    // the fresh start goes on at once, from the event loop.
    if (m_freshStart != FreshStart::None) {
        m_freshStartStep->start(0);
        return;
    }
    if (m_wasConnected) {
        m_wasConnected = false;
        emit disconnected();
    }
}

// Says goodbye and lets the server close; continueFreshStart() then
// connects to it again. No reply of the old connection is owed any more.
void ServerConnection::startAfresh()
{
    if (m_freshStart != FreshStart::None || !isConnected())
        return;
    m_owed->clearGiveUps();
    m_freshAddress = Winsock1->peerName();
    m_freshPort = Winsock1->peerPort();
    send(protocol::encodeRequest(protocol::Goodbye));
    m_freshStart = FreshStart::Leaving;
    m_freshStartStep->start(GoodbyeWaitMilliseconds);
}

void ServerConnection::continueFreshStart()
{
    switch (m_freshStart) {
    case FreshStart::None:
        return;
    case FreshStart::Leaving:
        m_freshStart = FreshStart::Connecting;
        open(m_freshAddress, m_freshPort);
        // After open(): the end of the old connection it reports is no
        // step of this one.
        m_freshStartStep->start(ConnectWaitMilliseconds);
        return;
    case FreshStart::Connecting:
        endFreshStart();
        return;
    }
}

void ServerConnection::endFreshStart()
{
    if (m_freshStart == FreshStart::None)
        return;
    m_freshStart = FreshStart::None;
    m_freshStartStep->stop();
    const QByteArray held = std::exchange(m_held, QByteArray());
    if (isConnected() && !held.isEmpty())
        send(held);
    if (m_wasConnected && Winsock1->state() == QAbstractSocket::UnconnectedState) {
        m_wasConnected = false;
        emit disconnected();
    }
}

} // namespace ferrolink
