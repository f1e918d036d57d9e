// A Link's network mode: its connection to a server, the heartbeat and reconnecting.
#ifndef FERROLINK_NETWORKMODE_H
#define FERROLINK_NETWORKMODE_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <optional>

class QTimer;

namespace ferrolink {

class Link;
class LinkState;
class LinkTrouble;
class Reconnector;
class ServerConnection;

// The network branch of a Link's members: leaving network mode, opening a
// connection, a write and a read over it, the heartbeat (the system's
// Timer1), what the connection tells, and autoReconnect's tries. It asks
// the LinkState for what it may do and makes the state's transitions; it
// reports through the LinkTrouble and the Link's signals.
class NetworkMode
{
public:
    static constexpr int HeartbeatMilliseconds = 2000;
    static constexpr float GoodbyeSeconds = 1.0f;
    // How long a try of autoReconnect may take to connect.
    static constexpr int TryMilliseconds = 4000;
    // A connection that lasted this long counts as made for the backoff.
    static constexpr qint64 HeldMilliseconds = 4000;

    NetworkMode(Link *link, LinkState &state, LinkTrouble &trouble);

    // "I", 1 s, close, local mode; false if the Link went away meanwhile.
    bool leave();
    // Replaces any connection by one to `address` being made (Opening).
    void open(const QString &address);
    void send(const QByteArray &request);
    qint16 read(const QByteArray &request);
    // One look of the input watch; std::nullopt when it got no reply.
    // Leaves failure() and lastError() as they are.
    std::optional<qint16> look(qint16 channel);
    bool openSession(const QString &address, int timeoutMilliseconds);
    bool closeSession();
    bool autoReconnect() const { return m_autoReconnect; }
    void setAutoReconnect(bool on);
    // Reconnecting as autoReconnect wants it after IP.
    void reconnectIfLost();

    ServerConnection *connection = nullptr;
    QTimer *Timer1 = nullptr;
    Reconnector *reconnector = nullptr;

private:
    void Timer1_Timer();
    void connectionMade();
    void connectionEnded();
    // `reason` is the system's.
    void connectionFailed(const QString &reason);
    // A try of autoReconnect, given up after TryMilliseconds.
    void tryAgain();
    void giveUpTry(int thisTry);
    // Closes the connection as the Link's own choice: no loss to report.
    void closeQuietly();

    Link *q;
    LinkState &m_state;
    LinkTrouble &m_trouble;
    bool m_autoReconnect = false;
    // Counts the tries of autoReconnect, so that a try's deadline knows its own.
    int m_tries = 0;
    // Since the connection was made.
    QElapsedTimer m_connectedFor;
};

} // namespace ferrolink

#endif
