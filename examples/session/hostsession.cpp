/*
 * Runs a scripted session in which a Sorvel drives the simulated interface through a server, and
 * writes each step, the state of the interface and an ok or FAILED line per check to `m_out`. The
 * shared interface is first put in a known state. The session then waits for the server port to
 * listen and connects. Each call of the control is compared with what the interface holds, in the
 * order `run` gives. Every check goes through `check`, which counts checks and failures, so the
 * exit code of `run` and the success of `connectToServer` both come from those counters. A timer
 * started by `run` closes any message box of the control and counts it as a failed check.
 */
#include "hostsession.h"

#include "eventwait.h"
#include "portstate.h"
#include "simulatedinterface.h"

#include <sorvel.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace {

// Port whose listening state tells whether the server still waits for a client; it is polled,
// never connected to here.
constexpr quint16 ServerPort = 2001;
// Period of `closeMessageBoxes`, so a message box stays open for about this long at most.
constexpr int DialogWatchMs = 100;
// Sampling period of `runTest`: an output value that comes and goes within one period is never
// recorded.
constexpr int SampleMs = 5;
constexpr int PortPollMs = 100;
// Time the server gets after `lokalstart` to listen again.
constexpr int ListenAgainTimeoutMs = 5000;

// What the session puts on the inputs before it reads them.
constexpr uint8_t FirstInputs = 0b10100101;
// Put on the inputs between the two `Eingabe` calls; it differs from FirstInputs (60 against 165),
// so a stale first reading fails the second check.
constexpr uint8_t SecondInputs = 0b00111100;
// Analog input of channel 1 and 2 in that order; `prepareInputs` indexes it with channel - 1.
constexpr int AnalogInputs[] = { 77, 200 };

// Decimal padded to width 3, then the low 8 bits in binary: 5 gives "  5 00000101", -5 gives " -5
// 11111011".
QString byteText(int value)
{
    return QStringLiteral("%1 %2").arg(value, 3).arg(
        QString::number(value & 0xff, 2).rightJustified(8, QLatin1Char('0')));
}

// Elapsed seconds with one decimal: 4030 ms gives "4.0".
QString seconds(const QElapsedTimer &timer)
{
    return QString::number(timer.elapsed() / 1000.0, 'f', 1);
}

} // namespace

// The watch timer has this object as parent, so it is deleted with it; it only starts in `run`.
HostSession::HostSession(Sorvel &sorvel, ferrolink::SimulatedInterface &interface, QTextStream &out,
                         QObject *parent)
    : QObject(parent), m_sorvel(sorvel), m_interface(interface), m_out(out)
{
    // A message box of the control would wait for a person; the session
    // notes it as a failure and closes it.
    m_dialogWatch = new QTimer(this);
    m_dialogWatch->setInterval(DialogWatchMs);
    connect(m_dialogWatch, &QTimer::timeout, this, &HostSession::closeMessageBoxes);
}

// Returns 1 before any step when the shared memory cannot be opened, otherwise 0 only when no
// check failed. The steps after connecting run only when `connectToServer` succeeds; without that,
// the session ends after the failed connection checks.
int HostSession::run(const QString &address, int serverWaitMs)
{
    m_out
        << "Ferrolink host session: a Sorvel drives the simulated interface through the server at "
        << address << ':' << ServerPort << Qt::endl;
    m_out << "simulated interface: " << ferrolink::SimulatedInterface::name() << Qt::endl;
    if (!m_interface.valid()) {
        m_out << "FAILED: the simulated interface's shared memory cannot be opened" << Qt::endl;
        return 1;
    }
    m_dialogWatch->start();

    prepareInputs();
    if (connectToServer(address, serverWaitMs)) {
        // `runTest` comes first, while the outputs still hold the 0 from `prepareInputs`, so the
        // first bit of the walk shows as a change.
        runTest();
        writeOutputs();
        writeAnalog();
        readInputs();
        readAnalog();
        sayGoodbye();
    }

    m_dialogWatch->stop();
    m_out << Qt::endl;
    if (m_failures == 0)
        m_out << "session ended: all " << m_checks << " checks passed" << Qt::endl;
    else
        m_out << "session ended: " << m_failures << " of " << m_checks << " checks FAILED"
              << Qt::endl;
    return m_failures == 0 ? 0 : 1;
}

// Puts known values on the interface before the control connects, so each later reading can be
// compared with them.
void HostSession::prepareInputs()
{
    step(QStringLiteral("the simulated interface is set up: outputs 0, inputs %1, analog in %2 "
                        "and %3")
             .arg(FirstInputs)
             .arg(AnalogInputs[0])
             .arg(AnalogInputs[1]));
    // Outputs 0 make 1, the first value of the walking bit, a change that `runTest` records.
    m_interface.setOutputs(0);
    m_interface.setInputs(FirstInputs);
    for (int channel = 1; channel <= ferrolink::SimulatedInterface::AnalogChannels; ++channel) {
        m_interface.setAnalogInput(channel, AnalogInputs[channel - 1]);
        m_interface.setAnalogOutput(channel, 0);
    }
    showInterface();
}

// A `serverWaitMs` of 0 or less connects at once, without waiting for the port. Returns false when
// the listen check fails or any check counted during the connection fails.
bool HostSession::connectToServer(const QString &address, int serverWaitMs)
{
    if (serverWaitMs > 0) {
        step(
            QStringLiteral("waiting up to %1 s for the server to listen").arg(serverWaitMs / 1000));
        QElapsedTimer waited;
        waited.start();
        const bool listening
            = waitUntil([] { return PortState::listening(ServerPort); }, serverWaitMs, PortPollMs);
        check(listening, QStringLiteral("the server listens (after %1 s)").arg(seconds(waited)));
        if (!listening)
            return false;
    }

    step(QStringLiteral("IP = \"%1\"").arg(address));
    QElapsedTimer connecting;
    connecting.start();
    // The failure count, not a single check, decides the result, so a failure the watch timer
    // counts during `IP` also makes the connection fail.
    const int failuresBefore = m_failures;
    m_sorvel.IP(address);
    detail(QStringLiteral("IP returned after %1 s (the control gives its connection 4 s)")
               .arg(seconds(connecting)));
    // While the server has a client nothing listens on its port.
    check(!PortState::listening(ServerPort),
          QStringLiteral("the server serves this control and no longer listens"));
    return m_failures == failuresBefore;
}

// Covers the clamp at both ends: 5 and 170 stay, 300 must come back as 255 (called by name), -5 as
// 0.
void HostSession::writeOutputs()
{
    ausgabe(5, false);
    ausgabe(300, true);
    ausgabe(-5, false);
    ausgabe(170, false);
}

// Records every distinct output value while `Test` runs. The sampler fires only when `Test` lets
// events run on this thread. The sequence must be exactly 1, 2, 4 … 128, so a missed, repeated or
// extra value fails the check.
void HostSession::runTest()
{
    step(QStringLiteral("Test"));
    std::vector<int> seen;
    uint8_t last = m_interface.outputs();
    QTimer sampler;
    sampler.setInterval(SampleMs);
    // The lambda holds `seen` and `last` by reference; the sampler is stopped before `Test`'s
    // results are read and is destroyed when this method returns.
    connect(&sampler, &QTimer::timeout, this, [&] {
        const uint8_t now = m_interface.outputs();
        if (now != last)
            seen.push_back(now);
        last = now;
    });
    sampler.start();
    QElapsedTimer running;
    running.start();
    m_sorvel.Test();
    sampler.stop();

    QStringList values;
    for (int value : seen)
        values << QString::number(value);
    detail(QStringLiteral("outputs seen while Test ran (%1 s): %2")
               .arg(seconds(running), values.join(QLatin1Char(' '))));
    showInterface();
    const std::vector<int> walkingBit { 1, 2, 4, 8, 16, 32, 64, 128 };
    check(seen == walkingBit, QStringLiteral("the walking bit 1 2 4 ... 128 reached the outputs"));
}

// Channel 5 clamps to 2, so 1000 is expected as 255 on analog output 2; then channel 1 gets 100
// unchanged.
void HostSession::writeAnalog()
{
    analogkanal(5);
    analogsend(2, 1000);
    analogkanal(1);
    analogsend(1, 100);
}

// The first reading must give FirstInputs, the second SecondInputs.
void HostSession::readInputs()
{
    eingabe();
    step(QStringLiteral("the inputs change on the simulated interface to %1").arg(SecondInputs));
    m_interface.setInputs(SecondInputs);
    eingabe();
}

void HostSession::readAnalog()
{
    for (int channel = 1; channel <= ferrolink::SimulatedInterface::AnalogChannels; ++channel) {
        // `Analogwert` takes a qint16, while the interface is asked with the int channel.
        qint16 kanal = static_cast<qint16>(channel);
        step(QStringLiteral("Analogwert(%1)").arg(kanal));
        const qint16 value = m_sorvel.Analogwert(kanal);
        const int held = m_interface.analogInput(channel);
        detail(QStringLiteral("read %1; the interface holds %2").arg(value).arg(held));
        check(value == held, QStringLiteral("Analogwert(%1) matches the interface").arg(channel));
    }
}

// Checks both sides of leaving the server: the port opens here and the server port listens again
// within ListenAgainTimeoutMs; then `simuliert` must close the port.
void HostSession::sayGoodbye()
{
    step(QStringLiteral("lokalstart (leaves the server with \"I\", then opens the port here)"));
    m_sorvel.lokalstart();
    showInterface();
    check(m_interface.portOpen(), QStringLiteral("the port is open"));
    check(waitUntil([] { return PortState::listening(ServerPort); }, ListenAgainTimeoutMs,
                    PortPollMs),
          QStringLiteral("the server listens again for the next client"));

    step(QStringLiteral("simuliert (closes the port)"));
    m_sorvel.simuliert();
    showInterface();
    check(!m_interface.portOpen(), QStringLiteral("the port is closed"));
}

// `wert` is passed by reference and read back afterwards. The expected value is `value` clamped to
// 0..255, so 300 expects 255 and -5 expects 0. The outputs check waits up to WriteTimeoutMs,
// allowing the value to reach the interface after the call returns.
void HostSession::ausgabe(qint16 value, bool byName)
{
    qint16 wert = value;
    if (byName) {
        step(QStringLiteral("Ausgabe = %1, called by name through the meta-object").arg(value));
        // Q_ARG with a reference type lets the direct call write back into `wert`, as the direct
        // call below does.
        QMetaObject::invokeMethod(&m_sorvel, "Ausgabe", Qt::DirectConnection,
                                  Q_ARG(qint16 &, wert));
    } else {
        step(QStringLiteral("Ausgabe = %1").arg(value));
        m_sorvel.Ausgabe(wert);
    }
    detail(QStringLiteral("the variable holds %1 afterwards%2")
               .arg(wert)
               .arg(wert == value ? QString() : QStringLiteral(" (clamped to 0..255)")));
    const int expected = qBound(0, static_cast<int>(value), 255);
    check(wert == expected, QStringLiteral("the written-back value is %1").arg(expected));
    check(waitUntil([&] { return m_interface.outputs() == expected; }, WriteTimeoutMs),
          QStringLiteral("the outputs show %1").arg(expected));
    showInterface();
}

// Only the written-back channel is checked, clamped to 1..2 (5 gives 2); the interface shows the
// choice only after `analogsend`.
void HostSession::analogkanal(qint16 value)
{
    qint16 nummer = value;
    step(QStringLiteral("Analogkanal = %1").arg(value));
    m_sorvel.Analogkanal(nummer);
    detail(QStringLiteral("the variable holds %1 afterwards").arg(nummer));
    check(nummer == qBound(1, static_cast<int>(value), 2),
          QStringLiteral("the channel is clamped to 1..2"));
}

// `channel` is not passed to the control; it names the channel the preceding `analogkanal` is
// expected to have chosen, and only the interface check uses it.
void HostSession::analogsend(qint16 channel, qint16 value)
{
    qint16 wert = value;
    step(QStringLiteral("Analogsend = %1").arg(value));
    m_sorvel.Analogsend(wert);
    detail(QStringLiteral("the variable holds %1 afterwards").arg(wert));
    const int expected = qBound(0, static_cast<int>(value), 255);
    check(wert == expected, QStringLiteral("the written-back value is %1").arg(expected));
    check(waitUntil([&] { return m_interface.analogOutput(channel) == expected; }, WriteTimeoutMs),
          QStringLiteral("analog output %1 shows %2").arg(channel).arg(expected));
    showInterface();
}

void HostSession::eingabe()
{
    step(QStringLiteral("Eingabe"));
    const qint16 value = m_sorvel.Eingabe();
    const int held = m_interface.inputs();
    detail(QStringLiteral("read %1; the interface holds %2").arg(byteText(value), byteText(held)));
    check(value == held, QStringLiteral("Eingabe matches the inputs"));
}

// The counter is raised before printing, so the first step shows as [1].
void HostSession::step(const QString &what)
{
    m_out << Qt::endl << '[' << ++m_steps << "] " << what << Qt::endl;
}

void HostSession::detail(const QString &text)
{
    m_out << "    " << text << Qt::endl;
}

// Every check is counted, passed or not, so `run` can report "n of m".
void HostSession::check(bool ok, const QString &what)
{
    ++m_checks;
    if (!ok)
        ++m_failures;
    m_out << "    " << (ok ? "ok     " : "FAILED ") << what << Qt::endl;
}

void HostSession::showInterface()
{
    m_out << "    interface: outputs " << byteText(m_interface.outputs()) << " | inputs "
          << byteText(m_interface.inputs()) << " | analog in " << m_interface.analogInput(1) << ' '
          << m_interface.analogInput(2) << " | analog out " << m_interface.analogOutput(1) << ' '
          << m_interface.analogOutput(2) << " | port "
          << (m_interface.portOpen() ? QStringLiteral("%1 open").arg(m_interface.port())
                                     : QStringLiteral("closed"))
          << Qt::endl;
}

// What the condition looks at changes without an event of this program
// (the server's port, the shared interface): a timer looks again every
// `pollMs` while the one wait of the system handles events.
bool HostSession::waitUntil(const std::function<bool()> &condition, int timeoutMs, int pollMs)
{
    // The timer has no slot; its timeouts are events that end each wait for events, so the
    // condition is looked at again at least every `pollMs`.
    QTimer poll;
    poll.start(pollMs);
    // Only WaitEnd::Done counts as success; any other end returns false.
    return ferrolink::waitHandlingEvents(condition, ferrolink::deadlineIn(timeoutMs))
        == ferrolink::WaitEnd::Done;
}

// Acts only on a modal QMessageBox; it closes the box with its OK button when it has one, else
// with done(0).
void HostSession::closeMessageBoxes()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
        return;
    check(false, QStringLiteral("no message box (the control showed \"%1\")").arg(box->text()));
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->done(0);
}
