// Link's state and the rules of its two modes, shared by its members.
#ifndef FERROLINK_LINKPRIVATE_H
#define FERROLINK_LINKPRIVATE_H

#include "ferrolinklink.h"
#include "interfacelibrary.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace ferrolink {

class InputWatch;
class Reconnector;
class ServerConnection;

// False if `object` went away while events were handled for `zeit` seconds.
bool pause(float zeit, const QObject *object);
// Handles events until `done` holds or `milliseconds` pass; false if
// `object` went away meanwhile.
bool waitUntil(const std::function<bool()> &done, int milliseconds, const QObject *object);

// The state of a Link and the rules its members share: the local step with
// its fallback, leaving network mode, a write and a read over the network,
// and the texts of every trouble.
class Link::Private
{
public:
    enum class Outcome { Done, Failed, FellBack };

    static constexpr int HeartbeatMilliseconds = 2000;
    static constexpr float ConnectSettleSeconds = 4.0f;
    static constexpr float GoodbyeSeconds = 1.0f;
    static constexpr float TestStepSeconds = 0.5f;
    // How long a try of autoReconnect may take to connect.
    static constexpr int TryMilliseconds = 4000;
    // A connection that lasted this long counts as made for the backoff.
    static constexpr qint64 HeldMilliseconds = 4000;

    explicit Private(Link *link) : q(link) { }

    // Runs one step of the interface library; records its error and falls
    // back to a server on this PC when the library cannot be loaded. A step
    // the library carried out but whose RSAPI_ERROR then reports trouble
    // fails as a library that cannot be loaded does (without the fallback).
    Outcome attempt(const std::function<void()> &step);
    // Connects to the server on this PC; false if the Link went away.
    bool fallBack();
    // "I", 1 s, close; false if the Link went away meanwhile.
    bool leaveNetwork();
    // Closes the connection as the Link's own choice: no loss to report.
    void closeQuietly();
    // `quietly`: a try of autoReconnect, whose failure shows no error.
    void connectTo(const QString &address, bool quietly = false);
    void send(const QByteArray &request);
    qint16 read(const QByteArray &request);
    void fail(Failure kind, const QString &text, int number = 0);
    void lost();
    QString where() const;
    QString seconds() const;

    // What the connection tells: made, ended, could not be made or failed.
    void connectionMade();
    void connectionEnded();
    // `reason` is the system's.
    void connectionFailed(const QString &reason);
    // A try of autoReconnect.
    void tryAgain();
    // One look of the input watch at the digital inputs (channel 0) or an
    // analog input, in the current mode; std::nullopt when it failed. Leaves
    // failure() and lastError() as they are.
    std::optional<qint16> look(qint16 channel);

    Link *q;
    // The one FERROLINK_INTERFACE chooses, unless Link::setInterface chose.
    std::unique_ptr<InterfaceLibrary> library = std::make_unique<InterfaceLibrary>();
    ServerConnection *connection = nullptr;
    QTimer *Timer1 = nullptr;
    InputWatch *watch = nullptr;
    Reconnector *reconnector = nullptr;
    qint32 commPort = 1;
    // The state, named as the system names it: in network mode, and the
    // analog output channel that local mode writes (0 until chosen).
    bool Netzbetrieb = false;
    qint16 Ausgabekanal = 0;
    bool fallbackEnabled = true;
    bool autoReconnect = false;
    // The Link itself is closing the connection (goodbye, a new IP).
    bool leaving = false;
    // A try of autoReconnect is under way: its failure shows no error.
    bool retrying = false;
    // Counts the tries of autoReconnect, so that a try's deadline knows its own.
    int tries = 0;
    // IP is under way: its goodbye and its 4 s.
    bool settling = false;
    // A session opens or closes, or the mode changes: the input watch takes
    // no local look meanwhile (it would open the interface on this PC).
    int changing = 0;
    class Changing
    {
    public:
        explicit Changing(Private *d) : m_d(d), m_alive(d->q) { ++m_d->changing; }
        ~Changing()
        {
            if (m_alive)
                --m_d->changing;
        }
        Changing(const Changing &) = delete;
        Changing &operator=(const Changing &) = delete;

    private:
        Private *m_d;
        QPointer<Link> m_alive;
    };
    // Since the connection was made.
    QElapsedTimer connectedFor;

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

} // namespace ferrolink

#endif
