// ferrolink::Link: the members in local and network mode, the fallback, the heartbeat.
#include "ferrolinklink.h"

#include "delay.h"
#include "error.h"
#include "interfacelibrary.h"
#include "protocol.h"
#include "serverconnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <functional>

namespace ferrolink {

namespace {

constexpr int HeartbeatMilliseconds = 2000;
constexpr float ConnectSettleSeconds = 4.0f;
constexpr float GoodbyeSeconds = 1.0f;
constexpr float TestStepSeconds = 0.5f;
constexpr const char *FallbackServer = "127.0.0.1";
// Stands for an error that carries no number of ours.
constexpr int UnnumberedError = -1;

// False if `object` went away while events were handled.
bool pause(float zeit, const QObject *object)
{
    const QPointer<const QObject> alive(object);
    delay(zeit);
    return !alive.isNull();
}

// Handles events until `done` holds or `milliseconds` pass; false if
// `object` went away meanwhile.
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

bool isLibraryFailure(int number)
{
    return number == Error::CannotLoadLibrary || number == Error::FileNotFound
        || number == Error::EntryPointNotFound;
}

} // namespace

using protocol::encodeRequest;

class Link::Private
{
public:
    enum class Outcome { Done, Failed, FellBack };

    explicit Private(Link *link) : q(link) { }

    template<typename Step> Outcome attempt(Step step);
    bool fallBack();
    bool leaveNetwork();
    void connectTo(const QString &address);
    void send(const QByteArray &request);
    qint16 read(const QByteArray &request);
    void fail(Failure kind, const QString &text, int number = 0);
    void lost();
    QString where() const;
    QString seconds() const;

    Link *q;
    InterfaceLibrary library;
    ServerConnection *connection = nullptr;
    QTimer *Timer1 = nullptr;
    qint32 commPort = 1;
    // The state, named as the system names it: in network mode, and the
    // analog output channel that local mode writes (0 until chosen).
    bool Netzbetrieb = false;
    qint16 Ausgabekanal = 0;
    bool fallbackEnabled = true;

    // The server last connected to, for the texts of its trouble.
    QString address;
    // The connection to it was made; the server has answered a read on it;
    // a write went out since the last answered read.
    bool everConnected = false;
    bool answered = false;
    bool writtenSinceAnswer = false;

    Failure failure = Failure::None;
    QString lastError;
    int lastErrorNumber = 0;
};

template<typename Step> Link::Private::Outcome Link::Private::attempt(Step step)
{
    int number = 0;
    QString text;
    try {
        step();
        return Outcome::Done;
    } catch (const Error &error) {
        number = error.number();
        text = QString::fromStdString(error.describe());
    } catch (const std::exception &error) {
        number = UnnumberedError;
        text = QString::fromLocal8Bit(error.what());
    }
    const auto record = [&] {
        fail(isLibraryFailure(number) ? Failure::Library : Failure::Other,
             QStringLiteral("the interface library %1: %2")
                 .arg(QString::fromStdString(library.fileName()), text),
             number);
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
    Netzbetrieb = false;
    connection->send(encodeRequest(protocol::Goodbye));
    if (!pause(GoodbyeSeconds, q))
        return false;
    connection->close();
    return true;
}

void Link::Private::connectTo(const QString &serverAddress)
{
    address = serverAddress;
    everConnected = false;
    answered = false;
    writtenSinceAnswer = false;
    connection->connectToServer(serverAddress, protocol::Port);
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

QString Link::Private::where() const
{
    return QStringLiteral("%1:%2").arg(address).arg(protocol::Port);
}

QString Link::Private::seconds() const
{
    return QString::number(connection->replyWait() / 1000.0, 'g', 4);
}

Link::Link(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    d->connection = new ServerConnection(this);
    d->Timer1 = new QTimer(this);
    d->Timer1->setObjectName(QStringLiteral("Timer1"));
    d->Timer1->setTimerType(Qt::PreciseTimer);
    d->Timer1->setInterval(HeartbeatMilliseconds);
    // The heartbeat keeps the server from dropping a quiet connection. In
    // local mode the timer has nothing to do and stops. A connection that
    // was never made or is gone is skipped.
    connect(d->Timer1, &QTimer::timeout, this, [this] {
        if (d->Netzbetrieb)
            d->connection->send(encodeRequest(protocol::Heartbeat));
        else
            d->Timer1->stop();
    });
    d->Timer1->start();

    connect(d->connection, &ServerConnection::connected, this, [this] { d->everConnected = true; });
    connect(d->connection, &ServerConnection::problem, this, [this] {
        const QString text = QStringLiteral("the connection to %1 failed: %2")
                                 .arg(d->where(), d->connection->socketErrorString());
        d->lastError = text;
        emit errorOccurred(text);
    });
}

Link::~Link() = default;

qint32 Link::CommPort() const
{
    return d->commPort;
}

void Link::setCommPort(qint32 value)
{
    d->commPort = value;
}

void Link::IP(const QString &IPNr)
{
    d->failure = Failure::None;
    if (d->Netzbetrieb && !d->leaveNetwork())
        return;
    d->connectTo(IPNr);
    if (!pause(ConnectSettleSeconds, this))
        return;
    d->Netzbetrieb = true;
    d->Timer1->start();
}

void Link::lokalstart()
{
    d->failure = Failure::None;
    d->Timer1->stop();
    if (d->Netzbetrieb && !d->leaveNetwork())
        return;
    d->attempt([this] { d->library.INITSIOS(protocol::toInt16(d->commPort)); });
}

void Link::Test()
{
    const QPointer<Link> alive(this);
    for (int bit = 0; bit < 8; ++bit) {
        qint16 value = qint16(1 << bit);
        Ausgabe(value);
        if (!alive || !pause(TestStepSeconds, this))
            return;
    }
}

void Link::simuliert()
{
    d->failure = Failure::None;
    if (d->Netzbetrieb && !d->leaveNetwork())
        return;
    d->attempt([this] { d->library.CLOSECOM(); });
}

void Link::Ausgabe(qint16 &Wert)
{
    d->failure = Failure::None;
    Wert = protocol::clampOutputValue(Wert);
    const qint16 value = Wert;
    if (d->Netzbetrieb)
        return d->send(encodeRequest(value, protocol::WriteDigital));
    d->attempt([this, value] { d->library.DOUT(value); });
}

qint16 Link::Eingabe()
{
    d->failure = Failure::None;
    if (d->Netzbetrieb)
        return d->read(encodeRequest(protocol::ReadDigital));
    qint16 value = 0;
    d->attempt([this, &value] { value = d->library.DIN(); });
    return value;
}

qint16 Link::Analogwert(qint16 &kanal)
{
    d->failure = Failure::None;
    const qint16 channel = kanal;
    if (d->Netzbetrieb)
        return d->read(encodeRequest(channel, protocol::ReadAnalog));
    qint16 value = 0;
    if (d->attempt([this, channel, &value] { value = d->library.AIN(channel); })
        == Private::Outcome::FellBack) {
        // Read again, now through the server on this PC.
        qint16 again = channel;
        return Analogwert(again);
    }
    return value;
}

void Link::Analogkanal(qint16 &Nummer)
{
    d->failure = Failure::None;
    Nummer = protocol::clampAnalogChannel(Nummer);
    const qint16 channel = Nummer;
    if (d->Netzbetrieb)
        return d->send(encodeRequest(channel, protocol::ChooseAnalogChannel));
    d->Ausgabekanal = channel;
}

void Link::Analogsend(qint16 &Wert)
{
    d->failure = Failure::None;
    Wert = protocol::clampOutputValue(Wert);
    const qint16 value = Wert;
    if (d->Netzbetrieb)
        return d->send(encodeRequest(value, protocol::WriteAnalog));
    d->attempt([this, value] { d->library.AOUT(d->Ausgabekanal, value); });
}

bool Link::isNetworkMode() const
{
    return d->Netzbetrieb;
}

Link::Failure Link::failure() const
{
    return d->failure;
}

QString Link::lastError() const
{
    return d->lastError;
}

int Link::lastErrorNumber() const
{
    return d->lastErrorNumber;
}

bool Link::openSession(const QString &address, int timeoutMilliseconds)
{
    d->failure = Failure::None;
    d->Timer1->stop();
    d->connection->setReplyWait(timeoutMilliseconds);
    bool failed = false;
    const QMetaObject::Connection watch
        = connect(d->connection, &ServerConnection::problem, this, [&failed] { failed = true; });
    d->connectTo(address);
    const QPointer<Link> alive(this);
    waitUntil([&] { return failed || d->connection->isConnected(); }, timeoutMilliseconds, this);
    if (!alive)
        return false;
    disconnect(watch);
    if (d->connection->isConnected()) {
        d->Netzbetrieb = true;
        return true;
    }
    d->connection->close();
    if (!failed) {
        d->fail(Failure::Unreachable,
                QStringLiteral("no connection to %1 within %2 s").arg(d->where(), d->seconds()));
    } else if (d->connection->socketError() == QAbstractSocket::ConnectionRefusedError) {
        d->fail(Failure::Refused,
                QStringLiteral("%1 refused the connection: the server may be serving another "
                               "client, or not be listening yet (halvex listens 10 to 15 s "
                               "after its start)")
                    .arg(d->where()));
    } else {
        d->fail(Failure::Unreachable,
                QStringLiteral("cannot reach %1: %2")
                    .arg(d->where(), d->connection->socketErrorString()));
    }
    return false;
}

bool Link::closeSession()
{
    if (!d->Netzbetrieb)
        return true;
    bool confirmed = true;
    if (d->writtenSinceAnswer) {
        Eingabe();
        confirmed = d->failure == Failure::None;
    }
    d->Netzbetrieb = false;
    d->connection->send(encodeRequest(protocol::Goodbye));
    // The server closes at once; a server that does not is left behind.
    const QPointer<Link> alive(this);
    waitUntil([this] { return !d->connection->isConnected(); }, d->connection->replyWait(), this);
    if (alive)
        d->connection->close();
    return confirmed;
}

void Link::setFallbackEnabled(bool enabled)
{
    d->fallbackEnabled = enabled;
}

int Link::replyWait() const
{
    return d->connection->replyWait();
}

void Link::setReplyWait(int milliseconds)
{
    d->connection->setReplyWait(milliseconds);
}

} // namespace ferrolink
