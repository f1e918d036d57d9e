// The server's connection lifecycle: listening, taking a client, the watchdog.
#include "connectionlifecycle.h"

#include "allowlist.h"
#include "commandexecutor.h"
#include "error.h"
#include "winsocket.h"

#include <QHostAddress>
#include <QTimer>

namespace ferrolink {

ConnectionLifecycle::ConnectionLifecycle(CommandExecutor &commands, const Clock &clock,
                                         quint16 port, QObject *parent)
    : QObject(parent), m_commands(commands), m_clock(clock), m_port(port),
      Empfangszeit(clock.seconds()), m_winsocket(new Winsocket(this)), Timer1(new QTimer(this))
{
    m_winsocket->setObjectName(QStringLiteral("Winsocket"));
    connect(m_winsocket, &Winsocket::connectionRequest, this,
            &ConnectionLifecycle::Winsocket_ConnectionRequest);
    connect(m_winsocket, &Winsocket::dataArrival, this,
            &ConnectionLifecycle::Winsocket_DataArrival);
    connect(m_winsocket, &Winsocket::connectionRefused, this,
            &ConnectionLifecycle::Winsocket_ConnectionRefused);
    connect(m_winsocket, &Winsocket::repliesDrained, this, &ConnectionLifecycle::takeRequests);
    connect(m_winsocket, &Winsocket::peerClosed, this, &ConnectionLifecycle::onPeerClosed);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(WatchdogInterval);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &ConnectionLifecycle::Timer1_Timer);
    Timer1->start();
}

ConnectionLifecycle::~ConnectionLifecycle() = default;

void ConnectionLifecycle::INIT()
{
    m_requests.clear();
    if (m_port == 0) {
        // Port 0 serves no TCP client: the box is reached in other ways.
        m_winsocket->close();
        Timer1->stop();
        emit logged(tr("serving no TCP clients (port 0)"));
        return;
    }
    m_winsocket->setLocalPort(m_port);
    // Listening replaces a listener and drops a connection, the connection
    // only once the port listens again: a client that sees its connection
    // end can connect again at once.
    if (!m_winsocket->listen()) {
        const QString text
            = tr("Cannot listen on port %1: %2").arg(m_port).arg(m_winsocket->errorString());
        throw Error(m_winsocket->error(), text.toStdString());
    }
    // Only now: after a failed listen the watchdog tries again.
    Timer1->stop();
    emit listening();
    emit logged(tr("listening on port %1").arg(m_port));
}

void ConnectionLifecycle::reset()
{
    emit logged(describeReset());
    m_winsocket->close();
    m_requests.clear();
    // Reset while listening: the watchdog brings the server back to
    // listening, as it does after a reset in any other state.
    if (!Timer1->isActive())
        Timer1->start();
}

QString ConnectionLifecycle::describeReset() const
{
    switch (m_winsocket->state()) {
    case Winsocket::Connected:
        return tr("Rücksetzen chosen: outputs off, client %1 dropped").arg(m_client);
    case Winsocket::Listening:
        return tr("Rücksetzen chosen: outputs off, listening stopped");
    case Winsocket::Closed:
        break;
    }
    return tr("Rücksetzen chosen: outputs off");
}

void ConnectionLifecycle::stop()
{
    m_stopped = true;
    Timer1->stop();
    m_winsocket->close();
    m_requests.clear();
}

void ConnectionLifecycle::setAllowList(const AllowList &allowList)
{
    m_winsocket->setAllowList(allowList);
}

qint64 ConnectionLifecycle::receivedBytesHeld() const
{
    return m_winsocket->bytesWaiting() + m_requests.pending();
}

void ConnectionLifecycle::Timer1_Timer()
{
    const double silence = m_clock.seconds() - Empfangszeit;
    if (m_stopped || !(silence > SilenceLimit))
        return;
    const bool serving = m_winsocket->state() == Winsocket::Connected;
    try {
        INIT();
    } catch (const Error &error) {
        emit failed(error);
        return;
    }
    if (serving)
        emit logged(tr("client %1 dropped by the watchdog: no data for %2 s")
                        .arg(m_client)
                        .arg(silence, 0, 'f', 1));
    emit silenceFound();
}

void ConnectionLifecycle::Winsocket_ConnectionRequest(qintptr requestId)
{
    if (m_winsocket->state() != Winsocket::Closed)
        m_winsocket->close();
    m_requests.clear();
    if (!m_winsocket->accept(requestId)) {
        // The peer gave up before it was taken: wait for the next one.
        try {
            INIT();
        } catch (const Error &error) {
            emit failed(error);
        }
        return;
    }
    m_client = m_winsocket->remoteHostIP();
    emit connected(m_client);
    Empfangszeit = m_clock.seconds();
    Timer1->start();
    emit logged(tr("client %1 connected").arg(m_client));
}

// The refused client was closed before anything of it was read; the server
// goes on listening, and the window and the watchdog stay as they were.
void ConnectionLifecycle::Winsocket_ConnectionRefused(const QHostAddress &peer)
{
    const QString client = peer.isNull() ? tr("of unknown address") : peer.toString();
    emit logged(tr("client %1 refused: not in --allow").arg(client));
}

// Every arrival counts as a sign of life, whatever it holds.
void ConnectionLifecycle::Winsocket_DataArrival(qint64 bytesTotal)
{
    Q_UNUSED(bytesTotal);
    Empfangszeit = m_clock.seconds();
    takeRequests();
}

// The received bytes go into the request splitter, and every complete
// request is carried out in order; a request whose letter has not come yet
// waits for the next arrival. While the replies pile up for a client that
// does not read them, no request is taken: the rest waits in the splitter
// and the socket's bounded buffer, TCP holds the client back, and a client
// from which nothing arrives any more is dropped by the watchdog. Taking
// goes on once the replies have drained.
void ConnectionLifecycle::takeRequests()
{
    while (!m_winsocket->isBackedUp()) {
        if (const std::optional<Request> request = m_requests.next()) {
            execute(*request);
            continue;
        }
        // INIT() on "I" empties the splitter and drops the connection: what
        // followed belonged to the connection that has ended. The splitter
        // takes no more than the socket may hold, so that both together
        // hold at most ReceiveLimit.
        const QByteArray bytes
            = m_winsocket->getData(Winsocket::ReadBufferLimit - m_requests.pending());
        if (bytes.isEmpty())
            return;
        m_requests.feed(bytes);
    }
}

// Carries out one request: a read is answered, the goodbye resets the server
// to listening.
void ConnectionLifecycle::execute(const Request &request)
{
    const CommandExecutor::Outcome outcome = m_commands.execute(request);
    if (outcome.reply)
        m_winsocket->sendData(*outcome.reply);
    if (outcome.goodbye) {
        emit logged(tr("client %1 said goodbye").arg(m_client));
        listenAgain();
    }
    emit carriedOut(request.value, outcome.activity);
}

// What the client sent before it closed is carried out first; a goodbye
// among it has already made the server listen.
void ConnectionLifecycle::onPeerClosed()
{
    if (m_stopped || !m_releaseOnClose)
        return;
    takeRequests();
    if (m_winsocket->state() == Winsocket::Listening)
        return;
    emit logged(tr("client %1 closed the connection").arg(m_client));
    listenAgain();
    emit clientClosed();
}

void ConnectionLifecycle::listenAgain()
{
    try {
        INIT();
    } catch (const Error &) {
        // The watchdog tries again at its next look.
    }
}

} // namespace ferrolink
