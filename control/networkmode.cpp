// A Link's network mode: its connection to a server, the heartbeat and reconnecting.
#include "networkmode.h"

#include "eventwait.h"
#include "ferrolinklink.h"
#include "linkstate.h"
#include "linktrouble.h"
#include "protocol.h"
#include "reconnector.h"
#include "serverconnection.h"

#include <QPointer>
#include <QTimer>

namespace ferrolink {

using protocol::encodeRequest;

NetworkMode::NetworkMode(Link *link, LinkState &state, LinkTrouble &trouble)
    : connection(new ServerConnection(link)), Timer1(new QTimer(link)),
      reconnector(new Reconnector(link)), q(link), m_state(state), m_trouble(trouble)
{
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(HeartbeatMilliseconds);
    QObject::connect(Timer1, &QTimer::timeout, link, [this] { Timer1_Timer(); });
    Timer1->start();

    QObject::connect(connection, &ServerConnection::connected, link, [this] { connectionMade(); });
    QObject::connect(connection, &ServerConnection::disconnected, link,
                     [this] { connectionEnded(); });
    QObject::connect(connection, &ServerConnection::problem, link,
                     [this](const QString &reason) { connectionFailed(reason); });
    QObject::connect(reconnector, &Reconnector::tryNow, link, [this] { tryAgain(); });
}

// The heartbeat keeps the server from dropping a quiet connection. Outside
// network mode the timer has nothing to do and stops. A connection that was
// never made or is gone is skipped.
void NetworkMode::Timer1_Timer()
{
    if (m_state.isNetworkMode())
        connection->send(encodeRequest(protocol::Heartbeat));
    else
        Timer1->stop();
}

bool NetworkMode::leave()
{
    m_state.sayGoodbye();
    reconnector->stop();
    connection->send(encodeRequest(protocol::Goodbye));
    const double until = Clock::monotonic().seconds() + GoodbyeSeconds;
    if (waitHandlingEvents({}, until, q) == WaitEnd::WaiterGone)
        return false;
    closeQuietly();
    m_state.enterLocalMode();
    return true;
}

void NetworkMode::closeQuietly()
{
    const LinkState::State before = m_state.closing();
    connection->close();
    m_state.back(before);
}

void NetworkMode::open(const QString &address)
{
    m_trouble.newServer(address);
    m_state.closing();
    connection->connectToServer(address, protocol::Port);
    m_state.open();
}

void NetworkMode::send(const QByteArray &request)
{
    if (connection->send(request)) {
        m_trouble.written();
        return;
    }
    if (connection->isConnected())
        m_trouble.notTaken(ServerConnection::PendingOutputLimit);
    else
        m_trouble.lost();
}

qint16 NetworkMode::read(const QByteArray &request)
{
    const QPointer<Link> alive(q);
    ServerConnection::ReadStatus status = ServerConnection::ReadStatus::NotSent;
    const qint16 value = connection->read(request, &status);
    if (!alive)
        return 0;
    switch (status) {
    case ServerConnection::ReadStatus::Replied:
        m_trouble.replied();
        return value;
    case ServerConnection::ReadStatus::NotSent:
        if (connection->isConnected()) {
            send(request); // reports why it was not taken
            break;
        }
        m_trouble.lost();
        break;
    case ServerConnection::ReadStatus::Ended:
        m_trouble.lost();
        break;
    case ServerConnection::ReadStatus::TimedOut:
        m_trouble.noReply(request, connection->replyWait());
        break;
    }
    return 0;
}

std::optional<qint16> NetworkMode::look(qint16 channel)
{
    ServerConnection::ReadStatus status = ServerConnection::ReadStatus::NotSent;
    const qint16 value
        = connection->read(channel == 0 ? encodeRequest(protocol::ReadDigital)
                                        : encodeRequest(channel, protocol::ReadAnalog),
                           &status);
    if (status != ServerConnection::ReadStatus::Replied)
        return std::nullopt;
    m_trouble.lookAnswered();
    return value;
}

void NetworkMode::setAutoReconnect(bool on)
{
    m_autoReconnect = on;
    if (!on)
        reconnector->stop();
    else
        reconnectIfLost();
}

void NetworkMode::reconnectIfLost()
{
    if (m_autoReconnect && m_state.isNetworkMode() && !connection->isConnected())
        reconnector->schedule();
}

void NetworkMode::connectionMade()
{
    m_trouble.connectionMade();
    if (m_state.triesQuietly())
        m_state.enterNetworkMode();
    m_connectedFor.start();
    emit q->connectedChanged(true);
}

// A connection that served (a read answered) or held for a while starts the
// backoff afresh; one that a server closes at once, as a server that does
// not allow this address does, lets it grow.
void NetworkMode::connectionEnded()
{
    if (!m_state.endIsOwn()) {
        m_trouble.connectionClosed();
        if (m_trouble.answered() || m_connectedFor.hasExpired(HeldMilliseconds))
            reconnector->reset();
        if (m_autoReconnect && m_state.isNetworkMode())
            reconnector->schedule();
    }
    emit q->connectedChanged(false);
}

void NetworkMode::connectionFailed(const QString &reason)
{
    const QString text = m_trouble.connectionFailed(reason);
    m_trouble.note(text);
    if (m_autoReconnect && m_state.isNetworkMode())
        reconnector->schedule();
    // A try of autoReconnect fails quietly: the host hears of the loss once.
    if (!m_state.triesQuietly())
        emit q->errorOccurred(text);
}

// A try that has no connection after TryMilliseconds (a server PC that does
// not answer at all) is given up, and the next one armed. What is left of
// a connection before (a fresh start under way) ends as the Link's own.
void NetworkMode::tryAgain()
{
    if (!m_autoReconnect || !m_state.isNetworkMode() || connection->isConnected())
        return;
    closeQuietly();
    m_trouble.newServer(m_trouble.address());
    m_state.retry();
    connection->connectToServer(m_trouble.address(), protocol::Port);
    const int thisTry = ++m_tries;
    QTimer::singleShot(TryMilliseconds, q, [this, thisTry] { giveUpTry(thisTry); });
}

void NetworkMode::giveUpTry(int thisTry)
{
    if (thisTry != m_tries || !m_state.triesQuietly() || connection->isConnected())
        return;
    closeQuietly();
    m_state.enterNetworkMode();
    if (m_autoReconnect)
        reconnector->schedule();
}

bool NetworkMode::openSession(const QString &address, int timeoutMilliseconds)
{
    const bool wasNetworkMode = m_state.isNetworkMode();
    Timer1->stop();
    reconnector->stop();
    connection->setReplyWait(timeoutMilliseconds);
    bool failed = false;
    const QMetaObject::Connection watch
        = QObject::connect(connection, &ServerConnection::problem, q, [&failed] { failed = true; });
    open(address);
    const WaitEnd end = waitHandlingEvents([&] { return failed || connection->isConnected(); },
                                           deadlineIn(timeoutMilliseconds), q);
    if (end == WaitEnd::WaiterGone)
        return false;
    QObject::disconnect(watch);
    if (connection->isConnected()) {
        m_state.enterNetworkMode();
        return true;
    }
    connection->close();
    if (wasNetworkMode)
        m_state.enterNetworkMode();
    else
        m_state.enterLocalMode();
    if (!failed)
        m_trouble.noConnectionWithin(timeoutMilliseconds);
    else if (connection->socketError() == QAbstractSocket::ConnectionRefusedError)
        m_trouble.refusedSession();
    else
        m_trouble.unreachable(connection->socketErrorString());
    return false;
}

bool NetworkMode::closeSession()
{
    if (!m_state.isNetworkMode())
        return true;
    const QPointer<Link> alive(q);
    bool confirmed = true;
    if (m_trouble.writtenSinceAnswer()) {
        q->Eingabe();
        if (!alive)
            return false;
        confirmed = m_trouble.failure() == Link::Failure::None;
    }
    m_state.sayGoodbye();
    connection->send(encodeRequest(protocol::Goodbye));
    // The server closes at once; a server that does not is left behind.
    const WaitEnd end = waitHandlingEvents([this] { return !connection->isConnected(); },
                                           deadlineIn(connection->replyWait()), q);
    if (end == WaitEnd::WaiterGone)
        return confirmed;
    connection->close();
    m_state.enterLocalMode();
    return confirmed;
}

} // namespace ferrolink
