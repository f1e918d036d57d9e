// ferrolink::Link: its members, each dispatched on the Link's state to local or network mode.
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
    // The watch gets two callbacks: one asking whether anyone is connected to the analog or the
    // digital change signal, and one that reads a channel through d->look.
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
    // A new listener to either change signal wakes the watch, so looking at the inputs starts
    // without waiting.
    if (signal == QMetaMethod::fromSignal(&Link::inputsChanged)
        || signal == QMetaMethod::fromSignal(&Link::analogChanged))
        d->watch->wake();
}

qint32 Link::CommPort() const
{
    return d->local.commPort;
}

void Link::setCommPort(qint32 value)
{
    d->local.commPort = value;
}

void Link::IP(const QString &IPNr)
{
    d->trouble.clear();
    // Background tries to reconnect are stopped before leaving the old server, so none of them can
    // connect behind the new IP call.
    d->network.reconnector->stop();
    if (d->state.isNetworkMode() && !d->network.leave())
        return;
    d->network.open(IPNr);
    // The settle pause handles events; when it reports false, the Link is left without entering
    // network mode or starting the heartbeat.
    if (!d->pause(Private::ConnectSettleSeconds))
        return;
    d->state.enterNetworkMode();
    d->network.Timer1->start();
    d->network.reconnectIfLost();
}

void Link::lokalstart()
{
    d->trouble.clear();
    d->network.Timer1->stop();
    if (d->state.isNetworkMode() && !d->network.leave())
        return;
    // The heartbeat timer is stopped before leaving network mode. The 32-bit CommPort goes through
    // protocol::toInt16 to fit INITSIOS's 16-bit argument.
    d->local.attempt([this] { d->local.library->INITSIOS(protocol::toInt16(d->local.commPort)); });
}

void Link::Test()
{
    // Ausgabe and pause both handle events, so the Link may be deleted during a step; `alive` is
    // checked before `d` is touched again. The steps write 1, 2, 4, and so on up to 128.
    const QPointer<Link> alive(this);
    for (int bit = 0; bit < 8; ++bit) {
        qint16 value = qint16(1 << bit);
        Ausgabe(value);
        if (!alive || !d->pause(Private::TestStepSeconds))
            return;
    }
}

void Link::simuliert()
{
    d->trouble.clear();
    if (d->state.isNetworkMode() && !d->network.leave())
        return;
    d->local.attempt([this] { d->local.library->CLOSECOM(); });
}

void Link::Ausgabe(qint16 &Wert)
{
    d->trouble.clear();
    // The clamped value is written back into the caller's variable, so the caller sees the value
    // that was actually sent.
    Wert = protocol::clampOutputValue(Wert);
    const qint16 value = Wert;
    if (d->state.isNetworkMode())
        return d->network.send(encodeRequest(value, protocol::WriteDigital));
    d->local.attempt([this, value] { d->local.library->DOUT(value); });
}

qint16 Link::Eingabe()
{
    d->trouble.clear();
    if (d->state.isNetworkMode())
        return d->network.read(encodeRequest(protocol::ReadDigital));
    qint16 value = 0;
    d->local.attempt([this, &value] { value = d->local.library->DIN(); });
    return value;
}

qint16 Link::Analogwert(qint16 &kanal)
{
    d->trouble.clear();
    const qint16 channel = kanal;
    if (d->state.isNetworkMode())
        return d->network.read(encodeRequest(channel, protocol::ReadAnalog));
    qint16 value = 0;
    // FellBack means attempt moved the Link to a server on this PC. A fresh variable is passed
    // because the parameter is a non-const reference.
    if (d->local.attempt([this, channel, &value] { value = d->local.library->AIN(channel); })
        == LocalMode::Outcome::FellBack) {
        // Read again, now through the server on this PC.
        qint16 again = channel;
        return Analogwert(again);
    }
    return value;
}

void Link::Analogkanal(qint16 &Nummer)
{
    d->trouble.clear();
    Nummer = protocol::clampAnalogChannel(Nummer);
    const qint16 channel = Nummer;
    if (d->state.isNetworkMode())
        return d->network.send(encodeRequest(channel, protocol::ChooseAnalogChannel));
    // In local mode the channel is only stored; the next Analogsend passes it to AOUT.
    d->local.Ausgabekanal = channel;
}

void Link::Analogsend(qint16 &Wert)
{
    d->trouble.clear();
    Wert = protocol::clampOutputValue(Wert);
    const qint16 value = Wert;
    if (d->state.isNetworkMode())
        return d->network.send(encodeRequest(value, protocol::WriteAnalog));
    d->local.attempt([this, value] { d->local.library->AOUT(d->local.Ausgabekanal, value); });
}

bool Link::isNetworkMode() const
{
    return d->state.isNetworkMode();
}

bool Link::isConnected() const
{
    return d->network.connection->isConnected();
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
    return d->network.autoReconnect();
}

void Link::setAutoReconnect(bool on)
{
    d->network.setAutoReconnect(on);
}

Link::Failure Link::failure() const
{
    return d->trouble.failure();
}

QString Link::lastError() const
{
    return d->trouble.lastError();
}

int Link::lastErrorNumber() const
{
    return d->trouble.lastErrorNumber();
}

bool Link::openSession(const QString &address, int timeoutMilliseconds)
{
    d->trouble.clear();
    return d->network.openSession(address, timeoutMilliseconds);
}

bool Link::closeSession()
{
    return d->network.closeSession();
}

void Link::setInterface(const QString &setting, const QString &origin)
{
    // Replacing the pointer destroys the previous library object. A setting that parse rejects is
    // kept inside the new object rather than reported here.
    d->local.library = std::make_unique<InterfaceLibrary>(
        InterfaceSetting::parse(setting.toStdString(), origin.toStdString()));
}

void Link::setFallbackEnabled(bool enabled)
{
    d->local.fallbackEnabled = enabled;
}

int Link::replyWait() const
{
    return d->network.connection->replyWait();
}

void Link::setReplyWait(int milliseconds)
{
    d->network.connection->setReplyWait(milliseconds);
}

} // namespace ferrolink
