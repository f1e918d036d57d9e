// Feeds every open page the box's state, merged while a page does not read.
#include "livechannels.h"

#include "boxstate.h"

#include <QMetaObject>
#include <QWebSocket>

namespace ferrolink {

LiveChannels::LiveChannels(BoxState &box, std::function<QByteArray()> state, QObject *parent)
    : QObject(parent), m_box(box), m_state(std::move(state))
{
    // All six change signals go through schedulePush(), which merges them into one push per pass
    // of the event loop.
    connect(&box, &BoxState::outputsChanged, this, &LiveChannels::schedulePush);
    connect(&box, &BoxState::analogOutputChanged, this, &LiveChannels::schedulePush);
    connect(&box, &BoxState::inputsChanged, this, &LiveChannels::schedulePush);
    connect(&box, &BoxState::analogChanged, this, &LiveChannels::schedulePush);
    connect(&box, &BoxState::clientChanged, this, &LiveChannels::schedulePush);
    connect(&box, &BoxState::troubleChanged, this, &LiveChannels::schedulePush);
}

LiveChannels::~LiveChannels()
{
    // Each socket is disconnected from this before abort(), so its disconnected signal cannot call
    // remove() and erase from m_channels while the loop walks it.
    m_box.unwatch(this);
    for (QWebSocket *socket : m_channels) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool LiveChannels::add(std::unique_ptr<QWebSocket> owned)
{
    if (count() >= MaxChannels) {
        owned->close(QWebSocketProtocol::CloseCodePolicyViolated,
                     QStringLiteral("too many open pages"));
        // The unique_ptr gives up the socket to deleteLater(), so the refused socket is not
        // destroyed inside this call.
        owned.release()->deleteLater();
        return false;
    }
    QWebSocket *socket = owned.release();
    socket->setParent(this);
    socket->setMaxAllowedIncomingFrameSize(MaxIncoming);
    socket->setMaxAllowedIncomingMessageSize(MaxIncoming);
    m_channels.insert(socket);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { remove(socket); });
    connect(socket, &QWebSocket::bytesWritten, this, [this, socket] {
        // Only a channel that missed a state is resent, and only once its queue is down to Backlog
        // or less. For example, 70 KiB waiting keeps it behind, while 60 KiB sends it the current
        // m_latest.
        if (m_behind.count(socket) && socket->bytesToWrite() <= Backlog) {
            m_behind.erase(socket);
            sendTo(socket);
        }
    });
    // Box polling starts with the first channel; remove() stops it with the last.
    if (count() == 1)
        m_box.watch(this, PollInterval);
    emit countChanged(count());
    // A fresh state for the newcomer. Only this socket is sent it here.
    m_latest = m_state();
    sendTo(socket);
    return true;
}

void LiveChannels::schedulePush()
{
    // The flag stays set until push() runs, so any number of changes before then queue a single
    // push. Nothing is queued while no page is open.
    if (m_pushScheduled || m_channels.empty())
        return;
    m_pushScheduled = true;
    QMetaObject::invokeMethod(this, &LiveChannels::push, Qt::QueuedConnection);
}

void LiveChannels::push()
{
    m_pushScheduled = false;
    m_latest = m_state();
    for (QWebSocket *socket : m_channels)
        sendTo(socket);
}

void LiveChannels::sendTo(QWebSocket *socket)
{
    // A socket over Backlog is only marked. When it drains, it is sent whatever m_latest is by
    // then, so it gets the newest state, not the one it missed.
    if (socket->bytesToWrite() > Backlog) {
        m_behind.insert(socket);
        return;
    }
    socket->sendTextMessage(QString::fromUtf8(m_latest));
}

void LiveChannels::remove(QWebSocket *socket)
{
    // erase() returns 0 for a socket already removed, so a repeated call does nothing and
    // countChanged is not emitted twice.
    if (!m_channels.erase(socket))
        return;
    m_behind.erase(socket);
    socket->disconnect(this);
    socket->deleteLater();
    if (m_channels.empty())
        m_box.unwatch(this);
    emit countChanged(count());
}

} // namespace ferrolink
