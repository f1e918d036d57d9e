// ferrolink::Link: the members in local and network mode, the fallback, the heartbeat.
#include "ferrolinklink.h"

#include "inputwatch.h"
#include "interfacelibrary.h"
#include "interfacesetting.h"
#include "linkprivate.h"
#include "protocol.h"
#include "reconnector.h"
#include "serverconnection.h"

#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

namespace ferrolink {

using protocol::encodeRequest;

Link::Link(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    d->connection = new ServerConnection(this);
    d->Timer1 = new QTimer(this);
    d->Timer1->setObjectName(QStringLiteral("Timer1"));
    d->Timer1->setTimerType(Qt::PreciseTimer);
    d->Timer1->setInterval(Private::HeartbeatMilliseconds);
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

    connect(d->connection, &ServerConnection::connected, this, [this] { d->connectionMade(); });
    connect(d->connection, &ServerConnection::disconnected, this, [this] { d->connectionEnded(); });
    connect(d->connection, &ServerConnection::problem, this,
            [this](const QString &reason) { d->connectionFailed(reason); });

    d->reconnector = new Reconnector(this);
    connect(d->reconnector, &Reconnector::tryNow, this, [this] { d->tryAgain(); });

    d->watch = new InputWatch(
        [this](bool analog) {
            return analog ? isSignalConnected(QMetaMethod::fromSignal(&Link::analogChanged))
                          : isSignalConnected(QMetaMethod::fromSignal(&Link::inputsChanged));
        },
        [this](qint16 channel) { return d->look(channel); }, this);
    connect(d->watch, &InputWatch::inputsChanged, this, &Link::inputsChanged);
    connect(d->watch, &InputWatch::analogChanged, this, &Link::analogChanged);
}

Link::~Link() = default;

void Link::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&Link::inputsChanged)
        || signal == QMetaMethod::fromSignal(&Link::analogChanged))
        d->watch->wake();
}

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
    d->reconnector->stop();
    d->settling = true;
    if (d->Netzbetrieb && !d->leaveNetwork())
        return;
    d->connectTo(IPNr);
    if (!pause(Private::ConnectSettleSeconds, this))
        return;
    d->settling = false;
    d->Netzbetrieb = true;
    d->Timer1->start();
    if (d->autoReconnect && !d->connection->isConnected())
        d->reconnector->schedule();
}

void Link::lokalstart()
{
    d->failure = Failure::None;
    d->Timer1->stop();
    if (d->Netzbetrieb && !d->leaveNetwork())
        return;
    d->attempt([this] { d->library->INITSIOS(protocol::toInt16(d->commPort)); });
}

void Link::Test()
{
    const QPointer<Link> alive(this);
    for (int bit = 0; bit < 8; ++bit) {
        qint16 value = qint16(1 << bit);
        Ausgabe(value);
        if (!alive || !pause(Private::TestStepSeconds, this))
            return;
    }
}

void Link::simuliert()
{
    d->failure = Failure::None;
    if (d->Netzbetrieb && !d->leaveNetwork())
        return;
    d->attempt([this] { d->library->CLOSECOM(); });
}

void Link::Ausgabe(qint16 &Wert)
{
    d->failure = Failure::None;
    Wert = protocol::clampOutputValue(Wert);
    const qint16 value = Wert;
    if (d->Netzbetrieb)
        return d->send(encodeRequest(value, protocol::WriteDigital));
    d->attempt([this, value] { d->library->DOUT(value); });
}

qint16 Link::Eingabe()
{
    d->failure = Failure::None;
    if (d->Netzbetrieb)
        return d->read(encodeRequest(protocol::ReadDigital));
    qint16 value = 0;
    d->attempt([this, &value] { value = d->library->DIN(); });
    return value;
}

qint16 Link::Analogwert(qint16 &kanal)
{
    d->failure = Failure::None;
    const qint16 channel = kanal;
    if (d->Netzbetrieb)
        return d->read(encodeRequest(channel, protocol::ReadAnalog));
    qint16 value = 0;
    if (d->attempt([this, channel, &value] { value = d->library->AIN(channel); })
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
    d->attempt([this, value] { d->library->AOUT(d->Ausgabekanal, value); });
}

bool Link::isNetworkMode() const
{
    return d->Netzbetrieb;
}

bool Link::isConnected() const
{
    return d->connection->isConnected();
}

int Link::pollInterval() const
{
    return d->watch->interval();
}

void Link::setPollInterval(int milliseconds)
{
    d->watch->setInterval(milliseconds);
}

bool Link::autoReconnect() const
{
    return d->autoReconnect;
}

void Link::setAutoReconnect(bool on)
{
    d->autoReconnect = on;
    if (!on)
        d->reconnector->stop();
    else if (d->Netzbetrieb && !d->connection->isConnected())
        d->reconnector->schedule();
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
    const Private::Changing changing(d.get());
    d->failure = Failure::None;
    d->Timer1->stop();
    d->reconnector->stop();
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
    const Private::Changing changing(d.get());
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

void Link::setInterface(const QString &setting, const QString &origin)
{
    d->library = std::make_unique<InterfaceLibrary>(
        InterfaceSetting::parse(setting.toStdString(), origin.toStdString()));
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
