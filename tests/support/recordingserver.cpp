/*
 * Runs a one-client TCP test server that splits the incoming bytes into requests, records each
 * with its arrival time and queues scripted replies. acceptClient makes the newest socket m_client
 * and resets the partial request and the reply queue. readClient cuts each request at its first
 * non-number byte and hands it to answer, which picks a value, applies the unanswered and hold
 * settings and appends a Reply with a due time. sendDueReplies writes every reply that is due in
 * one go and rearms the single-shot timer for the next. Reading is paused through the socket's
 * read buffer, and clientGone clears the client state when the current socket disconnects.
 */
#include "recordingserver.h"

#include "protocol.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace {

// The system's receive buffer of a client's connection while not reading.
constexpr int StalledBuffer = 4096;

} // namespace

RecordingServer::RecordingServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    // Started here so that elapsed(), Received::at and Reply::due all count from construction.
    m_clock.start();
    m_replyTimer.setSingleShot(true);
    // A precise timer lets held replies leave close to their due millisecond.
    m_replyTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_replyTimer, &QTimer::timeout, this, &RecordingServer::sendDueReplies);
    connect(m_server, &QTcpServer::newConnection, this, &RecordingServer::acceptClient);
}

RecordingServer::~RecordingServer()
{
    // Accepted sockets are children of the QTcpServer; cutting their signals keeps a
    // disconnected() during destruction from reaching clientGone on a server being destroyed.
    const QList<QTcpSocket *> clients = m_server->findChildren<QTcpSocket *>();
    for (QTcpSocket *client : clients)
        client->disconnect(this);
}

bool RecordingServer::listen(quint16 port)
{
    // Port 0 lets the system choose a free port.
    return m_server->listen(QHostAddress::LocalHost, port);
}

void RecordingServer::stopListening()
{
    // Only new connections stop; a connected client stays.
    m_server->close();
}

QByteArrayList RecordingServer::requests(bool withHeartbeats) const
{
    QByteArrayList list;
    for (const Received &item : m_received) {
        // A heartbeat is exactly the single byte "K", so a "K" with a number before it is still
        // listed.
        if (withHeartbeats || item.request != "K")
            list.append(item.request);
    }
    return list;
}

QList<qint64> RecordingServer::heartbeatTimes() const
{
    QList<qint64> times;
    for (const Received &item : m_received) {
        if (item.request == "K")
            times.append(item.at);
    }
    return times;
}

void RecordingServer::holdReplies(const QList<int> &milliseconds)
{
    // Replaces any holds not yet used rather than adding to them.
    m_holds = milliseconds;
}

void RecordingServer::setReading(bool reading)
{
    m_reading = reading;
    applyReading();
    // Bytes that waited in the socket while paused are read now, since no new readyRead need come
    // for them.
    if (reading && m_client)
        readClient();
}

// A read buffer of one byte that is never emptied stops the socket reading;
// a small system buffer lets the client's pile-up begin soon.
void RecordingServer::applyReading()
{
    if (!m_client)
        return;
    m_client->setReadBufferSize(m_reading ? 0 : 1);
    if (!m_reading)
        m_client->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, StalledBuffer);
}

void RecordingServer::sendRaw(const QByteArray &bytes)
{
    if (m_client) {
        m_client->write(bytes);
        // Pushes the bytes out now rather than at the next turn of the event loop.
        m_client->flush();
    }
}

void RecordingServer::dropClient()
{
    // m_client is cleared later, by clientGone, once the socket reports it is disconnected.
    if (m_client)
        m_client->close();
}

void RecordingServer::acceptClient()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // The one before goes on until it closes, but is no longer heard.
        if (m_client)
            disconnect(m_client, &QTcpSocket::readyRead, this, &RecordingServer::readClient);
        m_client = socket;
        m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // A partial request or queued replies from the old client must not reach the new one.
        m_pending.clear();
        m_replies.clear();
        // Counts every accepted connection, replaced ones included.
        ++m_connections;
        connect(m_client, &QTcpSocket::readyRead, this, &RecordingServer::readClient);
        // A replaced socket keeps this connection, so when it closes later clientGone still
        // deletes it.
        connect(m_client, &QTcpSocket::disconnected, this, &RecordingServer::clientGone);
        applyReading();
        emit clientConnected();
    }
}

void RecordingServer::readClient()
{
    if (!m_reading)
        return;
    // A request is its number's characters up to and including the first
    // other byte, its letter; kept exactly as sent.
    for (const char c : m_client->readAll()) {
        m_pending.append(c);
        // For "12A", '1' and '2' are kept and 'A' ends the request "12A"; a lone "K" is a request
        // at once.
        if (ferrolink::protocol::isNumberCharacter(c))
            continue;
        const QByteArray text = m_pending;
        m_pending.clear();
        m_received.append({ elapsed(), text });
        answer(text);
        emit requestReceived(text);
        // A slot on requestReceived may drop the client; once clientGone has cleared m_client, the
        // rest of the bytes read are discarded.
        if (!m_client)
            return;
    }
}

void RecordingServer::clientGone()
{
    // Only works as a slot; a direct call has no sender and does nothing.
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    m_disconnectedAt = elapsed();
    socket->deleteLater();
    // A replaced socket is deleted here too but leaves the current client's state alone.
    if (socket == m_client) {
        m_client = nullptr;
        m_replies.clear();
        m_replyTimer.stop();
    }
    emit clientDisconnected();
}

void RecordingServer::answer(const QByteArray &request)
{
    qint16 value = 0;
    // Requests ending in any other letter, such as heartbeats, get no reply and use up neither
    // leaveUnanswered nor the holds. With base 1000, "3A" answers 1003; a request with no number
    // counts as 0.
    if (request.endsWith(ferrolink::protocol::ReadDigital))
        value = m_digitalInput;
    else if (request.endsWith(ferrolink::protocol::ReadAnalog))
        value = qint16(m_analogBase + ferrolink::protocol::readNumber(request).value_or(0));
    else
        return;
    // Checked before the unanswered count, so reads skipped here do not use it up.
    if (!m_answering)
        return;
    if (m_unanswered > 0) {
        --m_unanswered;
        return;
    }
    // With holds {200}, a read at 100 is due at 300; a next read at 150 with no hold is due at
    // max(150, 300) = 300 and waits behind it.
    const int hold = m_holds.isEmpty() ? 0 : m_holds.takeFirst();
    // Never before a reply that is still held back.
    const qint64 due = std::max(elapsed() + hold, m_replies.empty() ? 0 : m_replies.back().due);
    m_replies.push_back({ due, ferrolink::protocol::encodeReply(value) });
    // With no hold the reply goes out at once.
    sendDueReplies();
}

void RecordingServer::sendDueReplies()
{
    QByteArray out;
    // Dues never decrease along the queue, so stopping at the first one not yet due is enough.
    while (!m_replies.empty() && m_replies.front().due <= elapsed()) {
        out += m_replies.front().bytes;
        m_replies.pop_front();
    }
    if (!out.isEmpty())
        sendRaw(out);
    if (!m_replies.empty())
        m_replyTimer.start(int(std::max<qint64>(0, m_replies.front().due - elapsed())));
}
