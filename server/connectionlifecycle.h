// The server's connection lifecycle: listening, taking a client, the watchdog.
#ifndef FERROLINK_CONNECTIONLIFECYCLE_H
#define FERROLINK_CONNECTIONLIFECYCLE_H

#include "clock.h"
#include "requestsplitter.h"

#include <QObject>
#include <QString>

#include <cstdint>

class QHostAddress;
class QTimer;

namespace ferrolink {

class AllowList;
class CommandExecutor;
class Error;
class Winsocket;

// What happens to the server's one connection, apart from the window: it
// owns the socket Winsocket and the watchdog Timer1 and tells what becomes
// of them by its signals, which the window shows.
//
// It starts with the socket closed and the watchdog running. Every 5 seconds
// the watchdog looks whether more than 10 seconds have passed since the
// start, the last accepted connection or the last received data; if so it
// resets the server to listening on the port (INIT). A connection request is
// taken, and from then on nothing listens, so one client is served at a
// time. The requests are carried out in order by the CommandExecutor; reads
// are answered with two bytes, and "I" resets to listening. While the
// replies pile up for a client that does not read them
// (Winsocket::ReplyBacklogLimit), no more requests are taken from it until
// they have drained; a client held back that way sends nothing more and is
// dropped by the watchdog. Of a client's bytes it holds at most
// Winsocket::ReceiveLimit in all, in the socket and in the request splitter.
//
// A client that closes its side without "I" is not noticed: it is dropped
// by the watchdog. With setReleaseOnClose(true) such a connection ends at
// once, as after "I".
class ConnectionLifecycle : public QObject
{
    Q_OBJECT

public:
    static constexpr int WatchdogInterval = 5000; // ms
    static constexpr double SilenceLimit = 10.0; // s

    ConnectionLifecycle(CommandExecutor &commands, const Clock &clock, quint16 port,
                        QObject *parent = nullptr);
    ~ConnectionLifecycle() override;

    // Listens again on the port, dropping the connection or listener the
    // socket held, and stops the watchdog.
    // Throws ferrolink::Error when listening fails; the socket is then
    // closed and the watchdog goes on, so that it tries again at its next
    // look after 10 silent seconds.
    void INIT();
    // "Rücksetzen": drops whatever the socket holds, listening included; the
    // watchdog listens again after 10 silent seconds.
    void reset();
    // The program ends: no watchdog, no socket, nothing handled any more.
    void stop();

    // Serves only clients from these networks; set before listening begins.
    void setAllowList(const AllowList &allowList);
    // Whether a connection the client closed ends at once (off by default).
    void setReleaseOnClose(bool release) { m_releaseOnClose = release; }

    // A client's bytes held in the socket and in the request splitter.
    qint64 receivedBytesHeld() const;

signals:
    // The server listens on the port ("bereit").
    void listening();
    // A client was taken; `peer` is its address ("192.168.0.7").
    void connected(const QString &peer);
    // The watchdog found the server silent and made it listen.
    void silenceFound();
    // One request was carried out: its value and the activity text to show
    // (untranslated), nullptr for a request that is no command.
    void carriedOut(int16_t value, const char *activity);
    // The client closed its side and, released on close, the server listens.
    void clientClosed();
    // An error that must end the program.
    void failed(const ferrolink::Error &error);
    // One line of the server's log.
    void logged(const QString &line);

public slots:
    void Timer1_Timer();
    void Winsocket_ConnectionRequest(qintptr requestId);
    void Winsocket_ConnectionRefused(const QHostAddress &peer);
    void Winsocket_DataArrival(qint64 bytesTotal);

private:
    void takeRequests();
    void execute(const Request &request);
    void onPeerClosed();
    void listenAgain();
    QString describeReset() const;

    CommandExecutor &m_commands;
    const Clock &m_clock;
    const quint16 m_port;

    double Empfangszeit = 0.0;
    RequestSplitter m_requests;
    // The component Winsocket of the window (object name "Winsocket").
    Winsocket *m_winsocket = nullptr;
    QTimer *Timer1 = nullptr;
    // The address of the client taken last.
    QString m_client;
    bool m_releaseOnClose = false;
    bool m_stopped = false;
};

} // namespace ferrolink

#endif
