// The commands of ferrolink: write, read, analog, analog-write, test, watch.
#include "commandrunner.h"

#include "delay.h"
#include "error.h"
#include "failure.h"
#include "ferrolinklink.h"
#include "interruption.h"

#include <QFileDevice>
#include <QtGlobal>

#include <poll.h>

namespace ferrolink {

namespace {

ExitStatus statusOf(Link::Failure failure)
{
    switch (failure) {
    case Link::Failure::None:
        return Success;
    case Link::Failure::Refused:
        return ConnectionRefused;
    case Link::Failure::Unreachable:
    case Link::Failure::ConnectionLost:
        return ServerUnreachable;
    case Link::Failure::NoReply:
    case Link::Failure::NotTaken:
        return NoReply;
    case Link::Failure::Library:
        return LibraryFailure;
    case Link::Failure::Other:
        break;
    }
    return OtherFailure;
}

} // namespace

CommandRunner::CommandRunner(Link &link, const Invocation &invocation, QTextStream &out)
    : m_link(link), m_invocation(invocation), m_out(out)
{
}

void CommandRunner::check(const Link &link)
{
    if (link.failure() == Link::Failure::None)
        return;
    QString message = link.lastError();
    if (link.failure() == Link::Failure::Library
        && link.lastErrorNumber() == Error::CannotLoadLibrary)
        message += QStringLiteral(
            "\n(a halvex on this PC can serve instead: ferrolink --server 127.0.0.1 ...)");
    throw Failure(statusOf(link.failure()), message);
}

ExitStatus CommandRunner::run()
{
    ExitStatus status = Success;
    try {
        status = carryOut();
        // Over the network: the reply to a last "R" proves the work done.
        m_link.closeSession();
        check(m_link);
    } catch (const Failure &) {
        // A server still connected gets its goodbye all the same, so that it
        // listens again at once; the first failure is the one reported.
        m_link.closeSession();
        throw;
    }
    for (const QString &line : std::as_const(m_results))
        print(line);
    return status;
}

ExitStatus CommandRunner::carryOut()
{
    ExitStatus status = Success;
    switch (m_invocation.command) {
    case Invocation::Command::Write:
        write();
        break;
    case Invocation::Command::Read:
        read();
        break;
    case Invocation::Command::Analog:
        analog();
        break;
    case Invocation::Command::AnalogWrite:
        analogWrite();
        break;
    case Invocation::Command::Test:
        status = test();
        break;
    case Invocation::Command::Watch:
        status = watch();
        break;
    case Invocation::Command::Help:
    case Invocation::Command::Version:
        break;
    }
    return status;
}

void CommandRunner::write()
{
    qint16 value = m_invocation.first;
    m_link.Ausgabe(value);
    check(m_link);
    result(byte(value));
}

void CommandRunner::read()
{
    const qint16 value = m_link.Eingabe();
    check(m_link);
    result(byte(value));
}

// The channel goes out as given, as the control's Analogwert sends it.
void CommandRunner::analog()
{
    qint16 channel = m_invocation.first;
    const qint16 value = m_link.Analogwert(channel);
    check(m_link);
    result(QString::number(value));
}

void CommandRunner::analogWrite()
{
    qint16 channel = m_invocation.first;
    qint16 value = m_invocation.second;
    m_link.Analogkanal(channel);
    check(m_link);
    m_link.Analogsend(value);
    check(m_link);
    result(QStringLiteral("%1 %2").arg(channel).arg(value));
}

ExitStatus CommandRunner::test()
{
    Interruption::catchSignals();
    for (int bit = 0; bit < 8; ++bit) {
        auto value = qint16(1 << bit);
        m_link.Ausgabe(value);
        check(m_link);
        print(byte(value));
        delay(TestStepSeconds);
        if (Interruption::requested())
            return ExitStatus(128 + Interruption::signal());
    }
    return Success;
}

ExitStatus CommandRunner::watch()
{
    Interruption::catchSignals();
    std::array<int16_t, 3> shown = {};
    int lines = 0;
    while (!Interruption::requested() && !outputGone()) {
        const std::array<int16_t, 3> now = inputs();
        if (lines == 0 || now != shown) {
            print(QStringLiteral("%1 %2 %3").arg(byte(now[0])).arg(now[1]).arg(now[2]));
            shown = now;
            if (++lines == m_invocation.count)
                break;
        }
        delay(WatchIntervalMilliseconds / 1000.0f);
    }
    return Success;
}

// A pipe whose reader has gone ("watch | head -3"): watch ends in order
// instead of waiting for the next change to find out. The write end of such
// a pipe polls as an error.
bool CommandRunner::outputGone() const
{
    const auto *file = qobject_cast<const QFileDevice *>(m_out.device());
    if (!file || file->handle() < 0)
        return false;
    pollfd output = { file->handle(), 0, 0 };
    return ::poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0;
}

std::array<int16_t, 3> CommandRunner::inputs()
{
    std::array<int16_t, 3> values = {};
    values[0] = m_link.Eingabe();
    check(m_link);
    for (qint16 channel : { 1, 2 }) {
        values[channel] = m_link.Analogwert(channel);
        check(m_link);
    }
    return values;
}

// "5", or with --bits "5 00000101". A value beyond a byte shows all 16 bits.
QString CommandRunner::byte(int16_t value) const
{
    if (!m_invocation.bits)
        return QString::number(value);
    const bool isByte = value >= 0 && value <= 255;
    const auto bits = static_cast<uint16_t>(value);
    return QStringLiteral("%1 %2").arg(value).arg(bits, isByte ? 8 : 16, 2, QLatin1Char('0'));
}

// Output that cannot be written is a failure, as for every program of the
// shell ("ferrolink read >/dev/full"); a reader that went away is not.
void CommandRunner::print(const QString &line)
{
    m_out << line << Qt::endl;
    if (m_out.status() == QTextStream::Ok || outputGone())
        return;
    const auto *file = qobject_cast<const QFileDevice *>(m_out.device());
    throw Failure(OtherFailure,
                  QStringLiteral("write error: %1")
                      .arg(file ? file->errorString() : QStringLiteral("output failed")));
}

void CommandRunner::result(const QString &line)
{
    if (m_link.isNetworkMode())
        m_results << line;
    else
        print(line);
}

} // namespace ferrolink
