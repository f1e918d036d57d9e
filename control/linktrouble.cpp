// What a Link reports of its trouble: the kind, the text and the number.
#include "linktrouble.h"

#include "protocol.h"

namespace ferrolink {

namespace {

// Turns milliseconds into seconds with at most four significant digits, so 1500 gives "1.5" and
// 4000 gives "4".
QString seconds(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'g', 4);
}

} // namespace

// Overwrites kind, text and number together, so a later call replaces an earlier one entirely;
// number is 0 unless given.
void LinkTrouble::fail(Link::Failure kind, const QString &text, int number)
{
    m_failure = kind;
    m_lastError = text;
    m_lastErrorNumber = number;
}

// Forgets what the previous server showed, so lost() judges the new connection by its own history
// only.
void LinkTrouble::newServer(const QString &address)
{
    m_address = address;
    m_everConnected = false;
    m_answered = false;
    m_writtenSinceAnswer = false;
}

// Also clears the pending-write flag, which closeSession checks to decide whether a confirming
// read is still needed.
void LinkTrouble::replied()
{
    m_answered = true;
    m_writtenSinceAnswer = false;
}

QString LinkTrouble::where() const
{
    return QStringLiteral("%1:%2").arg(m_address).arg(protocol::Port);
}

// A server that closes a connection before it has answered anything is most
// likely one that does not serve this client at all.
void LinkTrouble::lost()
{
    // Checked in order: never connected is a plain loss, connected but never answered is Refused,
    // and anything else is a loss after service.
    if (!m_everConnected)
        fail(Link::Failure::ConnectionLost,
             QStringLiteral("no connection to the server at %1").arg(where()));
    else if (!m_answered)
        fail(Link::Failure::Refused,
             QStringLiteral("the server at %1 closed the connection before it answered anything: "
                            "it may not allow this address (halvex --allow)")
                 .arg(where()));
    else
        fail(Link::Failure::ConnectionLost,
             QStringLiteral("the server at %1 closed the connection").arg(where()));
}

void LinkTrouble::connectionClosed()
{
    // Only the text changes; failure() and its number stay as they were, so a closed connection
    // does not mark the running member as failed.
    note(QStringLiteral("the server at %1 closed the connection").arg(where()));
}

QString LinkTrouble::connectionFailed(const QString &reason) const
{
    return QStringLiteral("the connection to %1 failed: %2").arg(where(), reason);
}

void LinkTrouble::notTaken(qint64 waitingBytes)
{
    // Integer division truncates the count, so 1500 waiting bytes are reported as 1 KiB.
    fail(Link::Failure::NotTaken,
         QStringLiteral("the server at %1 takes no requests: %2 KiB wait to go out to it")
             .arg(where())
             .arg(waitingBytes / 1024));
}

void LinkTrouble::noReply(const QByteArray &request, int replyWaitMilliseconds)
{
    fail(Link::Failure::NoReply,
         QStringLiteral("no reply to \"%1\" from the server at %2 within %3 s")
             .arg(QString::fromLatin1(request), where(), seconds(replyWaitMilliseconds)));
}

void LinkTrouble::noConnectionWithin(int milliseconds)
{
    // The wait goes through seconds(), so 4000 ms reads "within 4 s".
    fail(Link::Failure::Unreachable,
         QStringLiteral("no connection to %1 within %2 s").arg(where(), seconds(milliseconds)));
}

void LinkTrouble::refusedSession()
{
    fail(Link::Failure::Refused,
         QStringLiteral("%1 refused the connection: the server may be serving another "
                        "client, or not be listening yet (halvex listens 10 to 15 s "
                        "after its start)")
             .arg(where()));
}

void LinkTrouble::unreachable(const QString &reason)
{
    fail(Link::Failure::Unreachable, QStringLiteral("cannot reach %1: %2").arg(where(), reason));
}

} // namespace ferrolink
