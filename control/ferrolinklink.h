// ferrolink::Link, the way to the interface without widgets: local and network mode.
#ifndef FERROLINKLINK_H
#define FERROLINKLINK_H

#include "ferrolinklink_export.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <memory>

class QTimer;

namespace ferrolink {

class InterfaceLibrary;
class ServerConnection;

// The way to the Ferrolink interface, on QtCore and QtNetwork alone: the
// interface library on this PC (local mode) or a server over TCP (network
// mode, entered by IP). The control Sorvel is a widget face over one Link
// (Sorvel::link()); console programs, daemons and bridges use a Link of
// their own on a QCoreApplication.
//
// The members and their rules are the control's: the same names, the same
// clamping, the same requests on the wire, the same waits that handle
// events, the same fallback to a server on this PC when the interface
// library cannot be loaded, the same heartbeat. Where the control shows its
// message box, a Link only reports: errorOccurred() and lastError().
//
// Every member also leaves what happened as a value: failure() says what
// kind of trouble the last member met (None when it met none) and
// lastError() the text of the latest trouble.
//
// Hosts that want to hear what happens connect to its signals: the state of
// the connection to the server, and changes of the inputs, which the Link
// looks at every pollInterval milliseconds only while someone listens to
// inputsChanged or analogChanged (a Link nobody listens to sends what the
// control sends, nothing more). With autoReconnect, a Link in network mode
// whose connection was lost connects again to the same server by itself.
class FERROLINKLINK_EXPORT Link : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint32 CommPort READ CommPort WRITE setCommPort)
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
    Q_PROPERTY(int pollInterval READ pollInterval WRITE setPollInterval)
    Q_PROPERTY(bool autoReconnect READ autoReconnect WRITE setAutoReconnect)

public:
    // The kinds of trouble a member can meet.
    enum class Failure {
        None,
        Refused, // the server refused the connection, or closed it before it answered anything
        Unreachable, // no such host, no route, or no connection in time
        ConnectionLost, // no connection, or the server closed it
        NoReply, // no reply to a read in time
        NotTaken, // the server takes no requests: too many wait to go out to it
        Library, // the interface library cannot be loaded, lacks a function, refuses its
                 // settings, or reports trouble in the way of the interface
        Other // the interface library reported another error
    };
    Q_ENUM(Failure)

    explicit Link(QObject *parent = nullptr);
    // Nothing is sent or closed when a Link goes away.
    ~Link() override;

    // The control's members (see sorvel.h).
    qint32 CommPort() const;
    void setCommPort(qint32 value);
    Q_INVOKABLE void IP(const QString &IPNr);
    Q_INVOKABLE void lokalstart();
    Q_INVOKABLE void Test();
    Q_INVOKABLE void simuliert();
    Q_INVOKABLE void Ausgabe(qint16 &Wert);
    Q_INVOKABLE qint16 Eingabe();
    Q_INVOKABLE qint16 Analogwert(qint16 &kanal);
    Q_INVOKABLE void Analogkanal(qint16 &Nummer);
    Q_INVOKABLE void Analogsend(qint16 &Wert);

    // True in network mode.
    bool isNetworkMode() const;
    // True while a connection to a server is made (in network mode, or in
    // the 4 s of IP that come before it).
    bool isConnected() const;

    // How often the inputs are looked at while someone listens to their
    // changes, in milliseconds (100 at first); a look never starts before the
    // one before it has its reply.
    int pollInterval() const;
    void setPollInterval(int milliseconds);

    // Off at first. When on, a connection to the server that was lost
    // (dropped by the server's watchdog, "Rücksetzen", a server restart, the
    // network) or that IP could not make is tried again in the background,
    // 1 s after the loss, then each try waiting twice as long up to 30 s
    // (a try gives up after 4 s without a connection; the count starts
    // afresh after a connection that served a read or held for 4 s),
    // without the 4 s wait of IP and without errorOccurred for each try;
    // connectedChanged tells when it is back. Meanwhile writes are lost and
    // reads return 0 at once, as without it.
    bool autoReconnect() const;
    void setAutoReconnect(bool on);

    // What the last member met (None when it met no trouble), and the text
    // of the latest trouble, kept until the next.
    Failure failure() const;
    QString lastError() const;
    // The number of the interface library's error behind a Library or Other
    // failure (48, 53, 453, ...); 0 for the others.
    int lastErrorNumber() const;

    // For a short piece of work (a command from the shell): connects to the
    // server at `address` and waits, handling events, until the connection
    // is made or fails, at most `timeoutMilliseconds`; then the Link is in
    // network mode without a settle time and without a heartbeat, and reads
    // wait at most `timeoutMilliseconds` for their reply. False, with
    // failure() Refused or Unreachable, when no connection was made.
    bool openSession(const QString &address, int timeoutMilliseconds);
    // Ends such a session in order: when a write went out since the last
    // answered read, one "R" whose reply proves that every earlier request
    // was carried out (replies come in order); then the goodbye "I", and a
    // wait (at most the session's timeout) until the server has closed.
    // False when the "R" got no reply.
    bool closeSession();

    // Which interface library local mode drives, given as the variable
    // FERROLINK_INTERFACE and the command's --interface take it: "simulated",
    // "firmata", "firmata:DEVICE" or the path of a library ending in .so;
    // without it the variable decides. `origin` names where the setting came
    // from, for the texts of its trouble. A setting that names no interface
    // makes the local members fail with Library (error 52). The library
    // first loads at the next local member.
    void setInterface(const QString &setting, const QString &origin = QStringLiteral("interface"));

    // Whether a local member whose interface library cannot be loaded moves
    // the Link to a server on this PC (true at first, as the control does);
    // without it the member only fails with Library.
    void setFallbackEnabled(bool enabled);

    // How long a read in network mode waits for its reply (5000 ms at first).
    int replyWait() const;
    void setReplyWait(int milliseconds);

signals:
    // A connection to the server could not be made or failed: where the
    // control shows "TCP/IP Problem!". `text` says why.
    void errorOccurred(const QString &text);
    // A connection to the server was made (true), or it was lost or left
    // (false; lastError() says why when it was lost).
    void connectedChanged(bool connected);
    // The digital inputs changed (looked at while someone listens).
    void inputsChanged(qint16 inputs);
    // Analog input `channel` (1 or 2) changed (looked at while someone
    // listens).
    void analogChanged(qint16 channel, qint16 value);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ferrolink

#endif
