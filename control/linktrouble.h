// What a Link reports of its trouble: the kind, the text and the number.
#ifndef FERROLINK_LINKTROUBLE_H
#define FERROLINK_LINKTROUBLE_H

#include "ferrolinklink.h"

#include <QByteArray>
#include <QString>

namespace ferrolink {

// The trouble a Link reports: failure() of the last member, the text of
// the latest trouble and its number; and what the server the Link talks to
// has shown so far, which decides how its loss is told. Every text a Link
// gives is written here.
class LinkTrouble
{
public:
    // A member begins with no trouble of its own.
    void clear() { m_failure = Link::Failure::None; }
    void fail(Link::Failure kind, const QString &text, int number = 0);
    // The latest trouble's text, not the member's: the connection's.
    void note(const QString &text) { m_lastError = text; }

    // The server at `address` is connected to anew: nothing shown yet.
    void newServer(const QString &address);
    void connectionMade() { m_everConnected = true; }
    void replied();
    // An input look was answered: a later write still waits for its proof.
    void lookAnswered() { m_answered = true; }
    void written() { m_writtenSinceAnswer = true; }
    // The server has answered a read on this connection.
    bool answered() const { return m_answered; }
    // A write went out since the last answered read.
    bool writtenSinceAnswer() const { return m_writtenSinceAnswer; }
    QString address() const { return m_address; }
    // The server as the texts name it, "address:port".
    QString where() const;

    // The connection is gone, or was never made: told as the server's
    // history says.
    void lost();
    void connectionClosed();
    QString connectionFailed(const QString &reason) const;
    void notTaken(qint64 waitingBytes);
    void noReply(const QByteArray &request, int replyWaitMilliseconds);
    void noConnectionWithin(int milliseconds);
    void refusedSession();
    void unreachable(const QString &reason);

    Link::Failure failure() const { return m_failure; }
    QString lastError() const { return m_lastError; }
    int lastErrorNumber() const { return m_lastErrorNumber; }

private:
    Link::Failure m_failure = Link::Failure::None;
    QString m_lastError;
    int m_lastErrorNumber = 0;
    // The server last connected to: the connection was made; the server
    // has answered a read on it; a write went out since the last answer.
    QString m_address;
    bool m_everConnected = false;
    bool m_answered = false;
    bool m_writtenSinceAnswer = false;
};

} // namespace ferrolink

#endif
