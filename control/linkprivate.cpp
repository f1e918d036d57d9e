// Link's state and the rules of its two modes, shared by its members.
#include "linkprivate.h"

#include "delay.h"
#include "error.h"
#include "interfacesetting.h"
#include "protocol.h"
#include "reconnector.h"
#include "serverconnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <exception>

namespace ferrolink {

namespace {

constexpr const char *FallbackServer = "127.0.0.1";
// Stands for an error that carries no number of ours.
constexpr int UnnumberedError = -1;

bool isLibraryFailure(int number)
{
    return number == Error::CannotLoadLibrary || number == Error::FileNotFound
        || number == Error::EntryPointNotFound || number == Error::BadInterfaceSetting;
}

} // namespace

bool pause(float zeit, const QObject *object)
{
    const QPointer<const QObject> alive(object);
    delay(zeit);
    return !alive.isNull();
}

bool waitUntil(const std::function<bool()> &done, int milliseconds, const QObject *object)
{
    const QPointer<const QObject> alive(object);
    const QDeadlineTimer deadline(milliseconds, Qt::PreciseTimer);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (alive && !done() && !deadline.hasExpired()) {
        wake.start(int(deadline.remainingTime()));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return !alive.isNull();
}

using protocol::encodeRequest;

Link::Private::Outcome Link::Private::attempt(const std::function<void()> &step)
{
    const QString file = QString::fromStdString(library->fileName());
    int number = 0;
    QString text;
    try {
        step();
        const std::string trouble = library->lastError();
        if (trouble.empty())
            return Outcome::Done;
        fail(Failure::Library,
             QStringLiteral("the interface library %1: %2")
                 .arg(file, QString::fromStdString(trouble)));
        return Outcome::Failed;
    } catch (const Error &error) {
        number = error.number();
        text = QString::fromStdString(error.describe());
    } catch (const std::exception &error) {
        number = UnnumberedError;
        text = QString::fromLocal8Bit(error.what());
    }
    const auto record = [&] {
        // A refused setting's text names the setting or the library that
        // refused it already.
        if (number == Error::BadInterfaceSetting)
            fail(Failure::Library, text, number);
        else
            fail(isLibraryFailure(number) ? Failure::Library : Failure::Other,
                 QStringLiteral("the interface library %1: %2").arg(file, text), number);
    };
    record();
    if (number != Error::CannotLoadLibrary || !fallbackEnabled)
        return Outcome::Failed;
    if (!fallBack())
        return Outcome::Failed;
    record();
    return Outcome::FellBack;
}

bool Link::Private::fallBack()
{
    const QPointer<Link> alive(q);
    q->IP(QString::fromLatin1(FallbackServer));
    return !alive.isNull();
}

bool Link::Private::leaveNetwork()
{
    const Changing changing(this);
    Netzbetrieb = false;
    reconnector->stop();
    connection->send(encodeRequest(protocol::Goodbye));
    if (!pause(GoodbyeSeconds, q))
        return false;
    closeQuietly();
    return true;
}

void Link::Private::closeQuietly()
{
    leaving = true;
    connection->close();
    leaving = false;
}

void Link::Private::connectTo(const QString &serverAddress, bool quietly)
{
    retrying = quietly;
    address = serverAddress;
    everConnected = false;
    answered = false;
    writtenSinceAnswer = false;
    leaving = true;
    connection->connectToServer(serverAddress, protocol::Port);
    leaving = false;
}

void Link::Private::send(const QByteArray &request)
{
    if (connection->send(request)) {
        writtenSinceAnswer = true;
        return;
    }
    if (connection->isConnected())
        fail(Failure::NotTaken,
             QStringLiteral("the server at %1 takes no requests: %2 KiB wait to go out to it")
                 .arg(where())
                 .arg(ServerConnection::PendingOutputLimit / 1024));
    else
        lost();
}

qint16 Link::Private::read(const QByteArray &request)
{
    const QPointer<Link> alive(q);
    ServerConnection::ReadStatus status = ServerConnection::ReadStatus::NotSent;
    const qint16 value = connection->read(request, &status);
    if (!alive)
        return 0;
    switch (status) {
    case ServerConnection::ReadStatus::Replied:
        answered = true;
        writtenSinceAnswer = false;
        return value;
    case ServerConnection::ReadStatus::NotSent:
        if (connection->isConnected()) {
            send(request); // reports why it was not taken
            break;
        }
        lost();
        break;
    case ServerConnection::ReadStatus::Ended:
        lost();
        break;
    case ServerConnection::ReadStatus::TimedOut:
        fail(Failure::NoReply,
             QStringLiteral("no reply to \"%1\" from the server at %2 within %3 s")
                 .arg(QString::fromLatin1(request), where(), seconds()));
        break;
    }
    return 0;
}

void Link::Private::fail(Failure kind, const QString &text, int number)
{
    failure = kind;
    lastError = text;
    lastErrorNumber = number;
}

// A server that closes a connection before it has answered anything is most
// likely one that does not serve this client at all.
void Link::Private::lost()
{
    if (!everConnected)
        fail(Failure::ConnectionLost,
             QStringLiteral("no connection to the server at %1").arg(where()));
    else if (!answered)
        fail(Failure::Refused,
             QStringLiteral("the server at %1 closed the connection before it answered anything: "
                            "it may not allow this address (halvex --allow)")
                 .arg(where()));
    else
        fail(Failure::ConnectionLost,
             QStringLiteral("the server at %1 closed the connection").arg(where()));
}

void Link::Private::connectionMade()
{
    everConnected = true;
    retrying = false;
    connectedFor.start();
    emit q->connectedChanged(true);
}

// A connection that served (a read answered) or held for a while starts the
// backoff afresh; one that a server closes at once, as a server that does
// not allow this address does, lets it grow.
void Link::Private::connectionEnded()
{
    if (!leaving) {
        lastError = QStringLiteral("the server at %1 closed the connection").arg(where());
        if (answered || connectedFor.hasExpired(HeldMilliseconds))
            reconnector->reset();
        if (autoReconnect && Netzbetrieb)
            reconnector->schedule();
    }
    emit q->connectedChanged(false);
}

void Link::Private::connectionFailed(const QString &reason)
{
    const QString text = QStringLiteral("the connection to %1 failed: %2").arg(where(), reason);
    lastError = text;
    if (autoReconnect && Netzbetrieb && !leaving)
        reconnector->schedule();
    // A try of autoReconnect fails quietly: the host hears of the loss once.
    if (!retrying)
        emit q->errorOccurred(text);
}

// A try that has no connection after TryMilliseconds (a server PC that does
// not answer at all) is given up, and the next one armed.
void Link::Private::tryAgain()
{
    if (!autoReconnect || !Netzbetrieb || connection->isConnected())
        return;
    connectTo(address, true);
    const int thisTry = ++tries;
    QTimer::singleShot(TryMilliseconds, q, [this, thisTry] {
        if (thisTry != tries || !retrying || connection->isConnected())
            return;
        closeQuietly();
        retrying = false;
        if (autoReconnect && Netzbetrieb)
            reconnector->schedule();
    });
}

std::optional<qint16> Link::Private::look(qint16 channel)
{
    // IP is on its way to a server, or the mode or session changes: the
    // interface on this PC is not looked at.
    if (settling || changing > 0)
        return std::nullopt;
    if (Netzbetrieb) {
        ServerConnection::ReadStatus status = ServerConnection::ReadStatus::NotSent;
        const qint16 value
            = connection->read(channel == 0 ? encodeRequest(protocol::ReadDigital)
                                            : encodeRequest(channel, protocol::ReadAnalog),
                               &status);
        if (status != ServerConnection::ReadStatus::Replied)
            return std::nullopt;
        answered = true;
        return value;
    }
    try {
        const qint16 value = channel == 0 ? library->DIN() : library->AIN(channel);
        if (!library->lastError().empty())
            return std::nullopt;
        return value;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString Link::Private::where() const
{
    return QStringLiteral("%1:%2").arg(address).arg(protocol::Port);
}

QString Link::Private::seconds() const
{
    return QString::number(connection->replyWait() / 1000.0, 'g', 4);
}

} // namespace ferrolink
