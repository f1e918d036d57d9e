// The server window in the test's process. The recording interface library
// shows what reached the interface, a plain TCP client on 127.0.0.1 plays
// the remote side, and a steerable clock lets the watchdog see time pass
// without waiting for it (the real timings are in tst_halvexwatchdog).
#include "halvex.h"
#include "interfacelibrary.h"
#include "protocol.h"
#include "requestsplitter.h"
#include "winsocket.h"

#include "calllog.h"
#include "halvexclient.h"
#include "steerableclock.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <memory>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using ferrolink::Halvex;
using ferrolink::RequestSplitter;
using ferrolink::Winsocket;

namespace {

// The complete sequence of calls the "comm" action writes, 25 DOUT calls in order; the pattern
// tests compare the call log with this list after removing any other calls.
const QStringList Pattern = {
    "DOUT 1",   "DOUT 2",  "DOUT 4",   "DOUT 8",  "DOUT 16",  "DOUT 32", "DOUT 64",
    "DOUT 128", "DOUT 64", "DOUT 32",  "DOUT 16", "DOUT 8",   "DOUT 4",  "DOUT 2",
    "DOUT 1",   "DOUT 0",  "DOUT 170", "DOUT 85", "DOUT 170", "DOUT 85", "DOUT 24",
    "DOUT 36",  "DOUT 66", "DOUT 129", "DOUT 0",
};

// Bound for waits on sockets and signals that need no simulated time.
constexpr int Wait = 3000; // ms, for anything that happens at once

} // namespace

// A fresh Halvex per test, driven by direct calls to its timer slot and by real loopback clients;
// spies count beeps and the socket's data arrivals.
class TestHalvexWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row.
    void init();
    // Drops the spies before the window, because the spies watch the window and its socket.
    void cleanup();

    void keepsItsClientAreaFixedBelowTheMenuBar();
    void listensOnlyOnceTheWatchdogFindsItSilent();
    void servesOneClientAtATime();
    void refusesASecondClientWhileTheFirstWaitsToBeTaken();
    void dropsASilentClientAndKeepsOneThatTalks();
    void carriesOutEachRequest_data();
    void carriesOutEachRequest();
    void takesRequestsOneByOneFromTheStream_data();
    void takesRequestsOneByOneFromTheStream();
    void beepsForJunkAtMostEveryTenthOfASecond();
    void dropsAnUnfinishedRequestWhenTheConnectionEnds();
    void goodbyeEndsTheConnectionAndTheNextClientConnectsAtOnce();
    void keepsTheAnalogChannelAcrossConnectionsAndResets();
    void resetSwitchesTheOutputsOffAndListensAgainLater_data();
    void resetSwitchesTheOutputsOffAndListensAgainLater();
    void endClosesTheSocketAndLeavesTheOutputs_data();
    void endClosesTheSocketAndLeavesTheOutputs();
    void aFailedAcceptKeepsTheServerListening_data();
    void aFailedAcceptKeepsTheServerListening();
    void aFailedListenOnGoodbyeLeavesTheWatchdogOn();
    void patternWritesItsSequenceAndChangesNoText();
    void patternGoesOnServingTheClient();
    void patternChosenAgainPlaysOnceMoreInside();

private:
    // Text of the QLabel with that object name.
    QString text(const QString &label) const;
    QStringList texts() const;
    QAction *action(const QString &name) const;
    // True while Timer1, the watchdog, is active.
    bool watchdogRuns() const;
    QStringList calls() const;
    bool listenNow();
    bool connectClient(HalvexClient &client);
    bool deliver(HalvexClient &client, const QByteArray &bytes);

    // Handed to each new Halvex together with the clock.
    ferrolink::InterfaceLibrary m_library;
    SteerableClock m_clock;
    CallLog m_log;
    std::unique_ptr<Halvex> m_window;
    std::unique_ptr<QSignalSpy> m_beeps;
    std::unique_ptr<QSignalSpy> m_arrivals;
};

void TestHalvexWindow::init()
{
    // Clears the call log before every test and row.
    m_log.clear();
    // Removed so that a value set with qputenv in an earlier test does not carry over.
    qunsetenv("FAKE_RSAPI_DIN");
    // The window is built anew for each test, so each test starts before the watchdog has let it
    // listen.
    m_window = std::make_unique<Halvex>(m_library, m_clock);
    m_beeps = std::make_unique<QSignalSpy>(m_window.get(), &Halvex::beeped);
    // Connected after the window's own handler: a recorded arrival has been
    // carried out.
    auto *socket = m_window->findChild<Winsocket *>(QStringLiteral("Winsocket"));
    // Without the socket there is nothing to spy on, so the test stops here.
    QVERIFY(socket);
    // Counts data arrivals; deliver() uses it to know a request was carried out.
    m_arrivals = std::make_unique<QSignalSpy>(socket, &Winsocket::dataArrival);
}

void TestHalvexWindow::cleanup()
{
    // Released in reverse order of creation, spies first.
    m_arrivals.reset();
    m_beeps.reset();
    m_window.reset();
}

QString TestHalvexWindow::text(const QString &label) const
{
    auto *widget = m_window->findChild<QLabel *>(label);
    // A missing label yields "<no name>", so a comparison fails with a readable value rather than
    // a null pointer.
    return widget ? widget->text() : QStringLiteral("<no %1>").arg(label);
}

// Everything a person reads in the window.
QStringList TestHalvexWindow::texts() const
{
    // Title first, then the three labels in order.
    return { m_window->windowTitle(), text("Label"), text("Label1"), text("Label2") };
}

QAction *TestHalvexWindow::action(const QString &name) const
{
    // Null if no action has that object name.
    return m_window->findChild<QAction *>(name);
}

bool TestHalvexWindow::watchdogRuns() const
{
    // Requires Timer1 to exist.
    return m_window->findChild<QTimer *>(QStringLiteral("Timer1"))->isActive();
}

// The calls after start-up's FINDHARD.
QStringList TestHalvexWindow::calls() const
{
    QStringList lines = m_log.lines();
    // removeAll drops every "FINDHARD 0", not only the first.
    lines.removeAll(QStringLiteral("FINDHARD 0"));
    return lines;
}

// The watchdog's tick after more than 10 silent seconds.
bool TestHalvexWindow::listenNow()
{
    // One second past the limit makes the silence strictly longer than SilenceLimit.
    m_clock.advance(Halvex::SilenceLimit + 1.0);
    // Called directly, so the test does not wait the timer's 5 s interval.
    m_window->Timer1_Timer();
    // "bereit" is the title the window shows once it listens.
    return m_window->windowTitle() == QLatin1String("bereit");
}

bool TestHalvexWindow::connectClient(HalvexClient &client)
{
    // Connecting alone is not enough; the title "verbunden" shows the window has taken the
    // connection.
    return client.connectToServer()
        && QTest::qWaitFor([this] { return m_window->windowTitle() == QLatin1String("verbunden"); },
                           Wait);
}

// Sends `bytes` and waits until the server has carried out their arrival.
bool TestHalvexWindow::deliver(HalvexClient &client, const QByteArray &bytes)
{
    // Counts a new arrival; because the spy was connected after the window's handler, a counted
    // arrival has already been carried out.
    const qsizetype before = m_arrivals->count();
    client.send(bytes);
    // False if no arrival comes within Wait, for example when the server has stopped reading.
    return QTest::qWaitFor([&] { return m_arrivals->count() > before; }, Wait);
}

void TestHalvexWindow::keepsItsClientAreaFixedBelowTheMenuBar()
{
    // Shown and exposed so that the layout has its real sizes.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The client area is a fixed 457 by 274 pixels.
    QCOMPARE(m_window->centralWidget()->size(), QSize(457, 274));
    // Equal minimum and maximum sizes: the window cannot be resized.
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
    // The window's height is the client area plus the menu bar, so the menu bar takes no room from
    // the area.
    QCOMPARE(m_window->height(), 274 + m_window->menuBar()->height());
    // Every element lies inside the client area.
    const QRect area = m_window->centralWidget()->rect();
    // Each child's geometry is relative to the central widget, like area.
    for (const QWidget *element : m_window->centralWidget()->findChildren<QWidget *>())
        QVERIFY2(area.contains(element->geometry()), qPrintable(element->objectName()));
}

void TestHalvexWindow::listensOnlyOnceTheWatchdogFindsItSilent()
{
    // Before the watchdog's first tick only the title is set; both lower labels are empty.
    QCOMPARE(texts(), QStringList({ "Ferrolink-Server", "Warten auf Verbindung", "", "" }));
    QCOMPARE(m_log.lines(), QStringList({ "FINDHARD 0" }));
    QVERIFY(watchdogRuns());
    // The watchdog ticks every 5 s.
    QCOMPARE(m_window->findChild<QTimer *>(QStringLiteral("Timer1"))->interval(), 5000);
    HalvexClient client;
    // Refused: nothing listens yet.
    QVERIFY(!client.connectToServer());

    // 9.5 s is below the silence limit, so this tick neither listens nor beeps.
    m_clock.advance(9.5);
    m_window->Timer1_Timer();
    QVERIFY(!client.connectToServer());
    QCOMPARE(m_beeps->count(), 0);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Ferrolink-Server"));

    // 10.5 s in all passes the limit: the window listens, beeps once and stops the watchdog.
    m_clock.advance(1.0);
    m_window->Timer1_Timer();
    QCOMPARE(texts(), QStringList({ "bereit", "Warten auf Verbindung", "", "kein Datenempfang" }));
    QCOMPARE(m_beeps->count(), 1);
    QVERIFY(!watchdogRuns());

    // A connection starts the watchdog again.
    QVERIFY(connectClient(client));
    QCOMPARE(texts(),
             QStringList({ "verbunden", "Verbunden mit 127.0.0.1", "", "kein Datenempfang" }));
    QVERIFY(watchdogRuns());
    // The server's only set-up call is FINDHARD; it never opens the port.
    QCOMPARE(m_log.lines(), QStringList({ "FINDHARD 0" }));
}

void TestHalvexWindow::servesOneClientAtATime()
{
    QVERIFY(listenNow());
    HalvexClient first, second;
    QVERIFY(connectClient(first));
    // Only one client at a time: the second is refused while the first is connected.
    QVERIFY(!second.connectToServer());

    // Set after the connection; the reply of 21 shows the value is read when "R" arrives.
    qputenv("FAKE_RSAPI_DIN", "21");
    first.send("R");
    QCOMPARE(first.replies(1), QList<int16_t>({ 21 }));

    // "I" ends the first connection; after that the second client gets in.
    QVERIFY(deliver(first, "I"));
    QVERIFY(first.waitForServerClose(Wait));
    QVERIFY(connectClient(second));
}

// Plain sockets, so that the connections are made by the system alone while
// the server has not yet run: the first waits to be taken, the second is
// refused, not accepted by the system and dropped later.
void TestHalvexWindow::refusesASecondClientWhileTheFirstWaitsToBeTaken()
{
    QVERIFY(listenNow());
    // Loopback on the server's port, in network byte order.
    sockaddr_in server = {};
    server.sin_family = AF_INET;
    server.sin_port = htons(HalvexClient::Port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto address = reinterpret_cast<const sockaddr *>(&server);
    const int first = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Non-blocking, so its connect returns at once with EINPROGRESS instead of waiting for the
    // refusal.
    const int second = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const auto closeBoth = qScopeGuard([=] {
        ::close(first);
        ::close(second);
    });
    // Succeeds in the system's queue before the window's event loop has run.
    QCOMPARE(::connect(first, address, sizeof server), 0);
    if (::connect(second, address, sizeof server) != 0)
        QCOMPARE(errno, EINPROGRESS);

    // The attempt is over once the socket is writable; SO_ERROR then tells how it ended.
    pollfd attempt = { second, POLLOUT, 0 };
    QVERIFY(QTest::qWaitFor([&] { return ::poll(&attempt, 1, 0) == 1; }, Wait));
    int error = 0;
    socklen_t size = sizeof error;
    QCOMPARE(::getsockopt(second, SOL_SOCKET, SO_ERROR, &error, &size), 0);
    // The system refused the second connection itself; it was not accepted first.
    QCOMPARE(error, ECONNREFUSED);
    // Meanwhile the window took the first connection.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("verbunden"));
}

void TestHalvexWindow::dropsASilentClientAndKeepsOneThatTalks()
{
    QVERIFY(listenNow());
    HalvexClient client;
    QVERIFY(connectClient(client));

    // 9 s after connecting: under the limit, so the client stays.
    m_clock.advance(9.0);
    m_window->Timer1_Timer();
    // A heartbeat counts as data and starts the silence over.
    QVERIFY(deliver(client, "K"));
    QCOMPARE(text("Label2"), QStringLiteral("Heartbeat"));
    // 18 seconds since the connection, 9 since the heartbeat.
    m_clock.advance(9.0);
    m_window->Timer1_Timer();
    QVERIFY(client.isConnected());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("verbunden"));
    QCOMPARE(m_beeps->count(), 1);

    // 11 s since "K" passes the limit: the client is dropped, with a second beep.
    m_clock.advance(2.0);
    m_window->Timer1_Timer();
    QVERIFY(client.waitForServerClose(Wait));
    QCOMPARE(m_beeps->count(), 2);
    // Label1 shows "0" after the drop.
    QCOMPARE(texts(), QStringList({ "bereit", "Warten auf Verbindung", "0", "kein Datenempfang" }));
    QVERIFY(!watchdogRuns());
    // Dropping it also made the server listen again.
    QVERIFY(connectClient(client));
}

void TestHalvexWindow::carriesOutEachRequest_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("din");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("label1");
    QTest::addColumn<QString>("label2");
    QTest::addColumn<int>("beeps");

    // Empty: the request has no reply.
    const QByteArray none;
    const int din = 77;
    // Label1 shows the request's number, Label2 the activity.
    QTest::newRow("255S") << QByteArray("255S") << din << QStringList { "DOUT 255" } << none
                          << "255"
                          << "Schreibe... (D)" << 0;
    QTest::newRow("0S") << QByteArray("0S") << din << QStringList { "DOUT 0" } << none << "0"
                        << "Schreibe... (D)" << 0;
    // A negative value is passed on unchanged.
    QTest::newRow("unclamped") << QByteArray("-300S") << din << QStringList { "DOUT -300" } << none
                               << "-300"
                               << "Schreibe... (D)" << 0;
    // A number above 32767 is written as 0.
    QTest::newRow("over 32767") << QByteArray("99999S") << din << QStringList { "DOUT 0" } << none
                                << "0"
                                << "Schreibe... (D)" << 0;
    // Blanks around the number and the letter are skipped.
    QTest::newRow("blanks") << QByteArray(" 7 S") << din << QStringList { "DOUT 7" } << none << "7"
                            << "Schreibe... (D)" << 0;
    // Replies take two bytes, low byte first: 5 gives 05 00, 0x0102 gives 02 01, and -2 gives fe
    // ff.
    QTest::newRow("R") << QByteArray("R") << 5 << QStringList { "DIN" } << QByteArray("\x05\x00", 2)
                       << "0"
                       << "Lese... (D)" << 0;
    QTest::newRow("R low byte first")
        << QByteArray("R") << 0x0102 << QStringList { "DIN" } << QByteArray("\x02\x01", 2) << "0"
        << "Lese... (D)" << 0;
    QTest::newRow("R negative") << QByteArray("R") << -2 << QStringList { "DIN" }
                                << QByteArray("\xfe\xff", 2) << "0"
                                << "Lese... (D)" << 0;
    // The expected value is whatever the recording library returns for that channel, encoded like
    // any reply.
    QTest::newRow("3A") << QByteArray("3A") << din << QStringList { "AIN 3" }
                        << ferrolink::protocol::encodeReply(1003) << "3"
                        << "Lese... (A)" << 0;
    QTest::newRow("-1A") << QByteArray("-1A") << din << QStringList { "AIN -1" }
                         << ferrolink::protocol::encodeReply(999) << "-1"
                         << "Lese... (A)" << 0;
    // "B" selects the analog channel without a call.
    QTest::newRow("2B") << QByteArray("2B") << din << QStringList {} << none << "2"
                        << "Analogkanal... (A)" << 0;
    // With no "B" yet, "C" writes to channel 0.
    QTest::newRow("C before any B")
        << QByteArray("128C") << din << QStringList { "AOUT 0 128" } << none << "128"
        << "Schreibe ... (A)" << 0;
    // A heartbeat makes no call; Label1 shows 0 because "K" carries no number.
    QTest::newRow("K") << QByteArray("K") << din << QStringList {} << none << "0"
                       << "Heartbeat" << 0;
    // An unknown letter leaves the activity as listening left it.
    const QString unchanged = QStringLiteral("kein Datenempfang");
    // Letters are case-sensitive: "s" is unknown, makes no call and beeps once, yet Label1 shows
    // its number.
    QTest::newRow("lower-case s") << QByteArray("5s") << din << QStringList {} << none << "5"
                                  << unchanged << 1;
    QTest::newRow("X") << QByteArray("X") << din << QStringList {} << none << "0" << unchanged << 1;
    QTest::newRow("12X") << QByteArray("12X") << din << QStringList {} << none << "12" << unchanged
                         << 1;
    // A number too long to fit is one number up to its letter, however long.
    QTest::newRow("over-long number") << QByteArray(RequestSplitter::MaxTail + 1, '9') + "12S"
                                      << din << QStringList { "DOUT 0" } << none << "0"
                                      << "Schreibe... (D)" << 0;
}

// After the request a sentinel "R" follows: what the client then holds must
// be the request's reply, if any, and the sentinel's, nothing more.
void TestHalvexWindow::carriesOutEachRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(int, din);
    QFETCH(QStringList, expectedCalls);
    QFETCH(QByteArray, reply);
    QFETCH(QString, label1);
    QFETCH(QString, label2);
    QFETCH(int, beeps);

    // Set before listening so every read in the row, the sentinel's too, returns din.
    qputenv("FAKE_RSAPI_DIN", QByteArray::number(din));
    QVERIFY(listenNow());
    HalvexClient client;
    QVERIFY(connectClient(client));
    const qsizetype beepsBefore = m_beeps->count();
    // Cleared after connecting, so only the request's own calls are compared.
    m_log.clear();

    QVERIFY(deliver(client, request));
    QCOMPARE(m_log.lines(), expectedCalls);
    QCOMPARE(text("Label1"), label1);
    QCOMPARE(text("Label2"), label2);
    QCOMPARE(m_beeps->count() - beepsBefore, beeps);

    client.send("R");
    // The request's reply, if any, followed by the sentinel's reply for din.
    const QByteArray expected = reply + ferrolink::protocol::encodeReply(int16_t(din));
    QVERIFY(
        QTest::qWaitFor([&] { return client.socket().bytesAvailable() >= expected.size(); }, Wait));
    QCOMPARE(client.received(), expected);
}

void TestHalvexWindow::takesRequestsOneByOneFromTheStream_data()
{
    QTest::addColumn<QByteArrayList>("arrivals");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::addColumn<QList<int>>("replies");
    QTest::addColumn<QString>("label1");
    QTest::addColumn<QString>("label2");

    // One arrival holding two requests gives two calls; the labels show the last request.
    QTest::newRow("two writes at once")
        << QByteArrayList { "5S7S" } << QStringList { "DOUT 5", "DOUT 7" } << QList<int> {} << "7"
        << "Schreibe... (D)";
    QTest::newRow("a read and a write at once")
        << QByteArrayList { "3A2S" } << QStringList { "AIN 3", "DOUT 2" } << QList<int> { 1003 }
        << "2"
        << "Schreibe... (D)";
    QTest::newRow("two reads at once")
        << QByteArrayList { "RR" } << QStringList { "DIN", "DIN" } << QList<int> { 0, 0 } << "0"
        << "Lese... (D)";
    // "K" makes no call, and the labels show it as the last request.
    QTest::newRow("heartbeat after a read")
        << QByteArrayList { "3AK" } << QStringList { "AIN 3" } << QList<int> { 1003 } << "0"
        << "Heartbeat";
    // A number split across arrivals is joined: "2" then "55S" writes 255.
    QTest::newRow("number in two pieces")
        << QByteArrayList { "2", "55S" } << QStringList { "DOUT 255" } << QList<int> {} << "255"
        << "Schreibe... (D)";
    QTest::newRow("letter alone later")
        << QByteArrayList { "-1", "A" } << QStringList { "AIN -1" } << QList<int> { 999 } << "-1"
        << "Lese... (A)";
    QTest::newRow("three pieces") << QByteArrayList { "1", "2", "8C" }
                                  << QStringList { "AOUT 0 128" } << QList<int> {} << "128"
                                  << "Schreibe ... (A)";
    // The "1" left over from the first arrival joins "0S" to give 10.
    QTest::newRow("a request and a half")
        << QByteArrayList { "5S1", "0S" } << QStringList { "DOUT 5", "DOUT 10" } << QList<int> {}
        << "10"
        << "Schreibe... (D)";
}

void TestHalvexWindow::takesRequestsOneByOneFromTheStream()
{
    QFETCH(QByteArrayList, arrivals);
    QFETCH(QStringList, expectedCalls);
    QFETCH(QList<int>, replies);
    QFETCH(QString, label1);
    QFETCH(QString, label2);

    QVERIFY(listenNow());
    HalvexClient client;
    QVERIFY(connectClient(client));
    for (const QByteArray &bytes : arrivals)
        QVERIFY(deliver(client, bytes));
    // Each send arrived on its own, one dataArrival per element.
    QCOMPARE(m_arrivals->count(), arrivals.size());

    QCOMPARE(calls(), expectedCalls);
    QList<int> received;
    // Replies arrive as int16_t and are widened to compare with the int list.
    for (const int16_t value : client.replies(int(replies.size())))
        received.append(value);
    QCOMPARE(received, replies);
    QCOMPARE(text("Label1"), label1);
    QCOMPARE(text("Label2"), label2);
    // Only listening beeped; none of these arrivals counts as junk.
    QCOMPARE(m_beeps->count(), 1); // the one of listening
}

// A flood of unknown letters and dropped numbers beeps once; a client that
// sends one bad request at a time hears each.
void TestHalvexWindow::beepsForJunkAtMostEveryTenthOfASecond()
{
    QVERIFY(listenNow());
    HalvexClient client;
    QVERIFY(connectClient(client));
    m_clock.hold();
    // Releases the clock even when a check fails and the test returns early.
    const auto release = qScopeGuard([this] { m_clock.release(); });
    const qsizetype before = m_beeps->count();
    // Unknown letters and an over-long run of digits are both junk, yet within one interval they
    // beep only once.
    QVERIFY(deliver(client, "XYZ"));
    QVERIFY(deliver(client, QByteArray(RequestSplitter::MaxTail + 1, '7')));
    QCOMPARE(m_beeps->count(), before + 1);

    // Just past the interval, the next bad request beeps again.
    m_clock.advance(Halvex::JunkBeepInterval + 0.001);
    QVERIFY(deliver(client, "X"));
    QCOMPARE(m_beeps->count(), before + 2);
    m_clock.advance(Halvex::JunkBeepInterval + 0.001);
    // A single unknown letter after a number beeps as well.
    QVERIFY(deliver(client, "5s"));
    QCOMPARE(m_beeps->count(), before + 3);
}

void TestHalvexWindow::dropsAnUnfinishedRequestWhenTheConnectionEnds()
{
    QVERIFY(listenNow());
    HalvexClient first, second;
    QVERIFY(connectClient(first));
    // "7" is a number without its letter, left waiting.
    QVERIFY(deliver(first, "7"));
    // Reset writes "DOUT 0" and closes the connection.
    action("Rücksetzen")->trigger();
    QVERIFY(first.waitForServerClose(Wait));

    QVERIFY(listenNow());
    QVERIFY(connectClient(second));
    QVERIFY(deliver(second, "5S"));
    // "DOUT 5", not 75: the waiting "7" was dropped with the first connection.
    QCOMPARE(calls(), QStringList({ "DOUT 0", "DOUT 5" }));
}

void TestHalvexWindow::goodbyeEndsTheConnectionAndTheNextClientConnectsAtOnce()
{
    QVERIFY(listenNow());
    HalvexClient first, second;
    QVERIFY(connectClient(first));
    const qsizetype beeps = m_beeps->count();

    // What follows the goodbye belongs to the connection that has ended.
    QVERIFY(deliver(first, "5SI7"));
    QVERIFY(first.waitForServerClose(Wait));
    // A goodbye listens again at once, with Label1 "0" and Label2 "Rücksetzen!", and stops the
    // watchdog.
    QCOMPARE(texts(), QStringList({ "bereit", "Warten auf Verbindung", "0", "Rücksetzen!" }));
    QVERIFY(!watchdogRuns());
    // Unlike listening after a silence, a goodbye does not beep.
    QCOMPARE(m_beeps->count(), beeps);

    QVERIFY(connectClient(second));
    // "S" alone writes 0; had the "7" after the goodbye carried over, it would have written 7.
    QVERIFY(deliver(second, "S"));
    QCOMPARE(calls(), QStringList({ "DOUT 5", "DOUT 0" }));
}

void TestHalvexWindow::keepsTheAnalogChannelAcrossConnectionsAndResets()
{
    QVERIFY(listenNow());
    HalvexClient first, second, third;
    QVERIFY(connectClient(first));
    // Channel 0, since no "B" has come yet.
    QVERIFY(deliver(first, "100C"));
    QVERIFY(deliver(first, "2B"));
    QVERIFY(deliver(first, "128C"));
    // The channel chosen by "2B" outlasts the goodbye and the reset that follow.
    QVERIFY(deliver(first, "I"));

    QVERIFY(connectClient(second));
    QVERIFY(deliver(second, "50C"));
    action("Rücksetzen")->trigger();

    QVERIFY(listenNow());
    QVERIFY(connectClient(third));
    QVERIFY(deliver(third, "-7C"));
    // The channel is not clamped: 300 is used as sent.
    QVERIFY(deliver(third, "300B"));
    QVERIFY(deliver(third, "1C"));
    // Trace: 100C on channel 0, 2B, 128C on 2, 50C on 2, reset's DOUT 0, -7C on 2, 300B, 1C on
    // 300.
    QCOMPARE(calls(),
             QStringList(
                 { "AOUT 0 100", "AOUT 2 128", "AOUT 2 50", "DOUT 0", "AOUT 2 -7", "AOUT 300 1" }));
}

void TestHalvexWindow::resetSwitchesTheOutputsOffAndListensAgainLater_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("starting") << "starting";
    QTest::newRow("listening") << "listening";
    QTest::newRow("connected") << "connected";
}

void TestHalvexWindow::resetSwitchesTheOutputsOffAndListensAgainLater()
{
    QFETCH(QString, state);
    HalvexClient client, other;
    // "starting" leaves the window as created, before the watchdog has let it listen.
    if (state != QLatin1String("starting"))
        QVERIFY(listenNow());
    if (state == QLatin1String("connected")) {
        QVERIFY(connectClient(client));
        QVERIFY(deliver(client, "42S"));
        // Cleared so that only the reset's call is compared.
        m_log.clear();
    }
    const QStringList before = texts();
    const qsizetype beeps = m_beeps->count();

    // Reset works in all three states the same way.
    action("Rücksetzen")->trigger();
    // Outputs go off with one call, and no text changes.
    QCOMPARE(calls(), QStringList({ "DOUT 0" }));
    QCOMPARE(texts(), before);
    // The watchdog runs after a reset, whichever state came before.
    QVERIFY(watchdogRuns());
    if (state == QLatin1String("connected"))
        QVERIFY(client.waitForServerClose(Wait));
    // After a reset the server does not listen until the watchdog finds silence again.
    QVERIFY(!other.connectToServer());

    QVERIFY(listenNow());
    // Listening after the reset beeps, as at start-up.
    QCOMPARE(m_beeps->count(), beeps + 1);
    QCOMPARE(text("Label2"), QStringLiteral("kein Datenempfang"));
    QVERIFY(connectClient(other));
}

void TestHalvexWindow::endClosesTheSocketAndLeavesTheOutputs_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("Ende") << true;
    QTest::newRow("window closed") << false;
}

void TestHalvexWindow::endClosesTheSocketAndLeavesTheOutputs()
{
    QFETCH(bool, byMenu);
    QVERIFY(listenNow());
    HalvexClient client;
    QVERIFY(connectClient(client));
    QVERIFY(deliver(client, "9S"));
    QSignalSpy ended(m_window.get(), &Halvex::ended);

    // The menu's Ende and closing the window must end in the same way.
    if (byMenu)
        action("Ende")->trigger();
    else
        m_window->close();
    QVERIFY(client.waitForServerClose(Wait));
    // QTRY: the end may be signalled later.
    QTRY_COMPARE(ended.count(), 1);
    // The end's status is 0.
    QCOMPARE(ended.first().first().toInt(), 0);
    QVERIFY(!watchdogRuns());

    // Nothing is handled any more.
    action("Rücksetzen")->trigger();
    action("comm")->trigger();
    // "DOUT 9" remains the last call: the end leaves the outputs as they were.
    QCOMPARE(calls(), QStringList({ "DOUT 9" }));
}

void TestHalvexWindow::aFailedAcceptKeepsTheServerListening_data()
{
    QTest::addColumn<bool>("bySystem");
    QTest::newRow("connection gone when taken") << false;
    QTest::newRow("accept failed in the system") << true;
}

void TestHalvexWindow::aFailedAcceptKeepsTheServerListening()
{
    QFETCH(bool, bySystem);
    QVERIFY(listenNow());
    QSignalSpy ended(m_window.get(), &Halvex::ended);
    // Acts as the listener does when accept() fails: it pauses accepting and reports the error.
    if (bySystem) {
        // What the listener does when accept() fails, for example because
        // the peer gave up while its connection waited to be taken.
        auto *listener = m_window->findChild<QTcpServer *>();
        QVERIFY(listener);
        listener->pauseAccepting();
        emit listener->acceptError(QAbstractSocket::NetworkError);
    } else {
        // -1 stands for a connection that was gone when the window tried to take it.
        m_window->Winsocket_ConnectionRequest(-1);
    }
    // Still listening, with no change of title.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("bereit"));
    HalvexClient client;
    QVERIFY(connectClient(client));
    QCOMPARE(text("Label"), QStringLiteral("Verbunden mit 127.0.0.1"));
    // A failed accept does not end the server.
    QCOMPARE(ended.count(), 0);
}

void TestHalvexWindow::aFailedListenOnGoodbyeLeavesTheWatchdogOn()
{
    QVERIFY(listenNow());
    HalvexClient client, next;
    QVERIFY(connectClient(client));
    QSignalSpy ended(m_window.get(), &Halvex::ended);
    // Another program takes the port while the client is served.
    QTcpServer other;
    // Holds the port so that listening again after the goodbye fails.
    QVERIFY(other.listen(QHostAddress::Any, HalvexClient::Port));

    QVERIFY(deliver(client, "I"));
    QVERIFY(client.waitForServerClose(Wait));
    // The failed listen leaves the watchdog on, so it can try again.
    QVERIFY(watchdogRuns());
    // Frees the port for the watchdog's next attempt.
    other.close();

    // The watchdog's own tick, once it finds 10 silent seconds, listens.
    m_clock.advance(Halvex::SilenceLimit + 1.0);
    // Timer1 is left to tick by itself here, so the wait allows one full interval plus Wait.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->windowTitle(), QStringLiteral("bereit"),
                              Halvex::WatchdogInterval + Wait);
    QVERIFY(connectClient(next));
    QCOMPARE(ended.count(), 0);
}

void TestHalvexWindow::patternWritesItsSequenceAndChangesNoText()
{
    const QStringList before = texts();
    QElapsedTimer elapsed;
    elapsed.start();
    // The trigger returns only once the whole pattern has been written.
    action("comm")->trigger();
    // 15 x 0.05 + 4 x 0.5 + 4 x 0.2 seconds of waiting.
    QVERIFY2(elapsed.elapsed() >= 3550, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(calls(), Pattern);
    QCOMPARE(texts(), before);
    // The pattern neither changes a text nor beeps.
    QCOMPARE(m_beeps->count(), 0);
}

void TestHalvexWindow::patternGoesOnServingTheClient()
{
    QVERIFY(listenNow());
    HalvexClient client;
    QVERIFY(connectClient(client));
    qputenv("FAKE_RSAPI_DIN", "42");
    // Both sends fall during the pattern; the test expects them to be carried out between its
    // steps.
    QTimer::singleShot(1000, this, [&client] { client.send("77S"); });
    QTimer::singleShot(1600, this, [&client] { client.send("R"); });

    action("comm")->trigger();
    QStringList log = calls();
    const qsizetype write = log.indexOf("DOUT 77");
    const qsizetype read = log.indexOf("DIN");
    // The write comes after at least one pattern call, the read after the write, and at least one
    // pattern call follows the read.
    QVERIFY(write > 0 && write < read && read < log.size() - 1);
    // The read is removed first because its index is the higher one, so the write's index stays
    // valid.
    log.removeAt(read);
    log.removeAt(write);
    QCOMPARE(log, Pattern);
    // The read was answered even though it came during the pattern.
    QCOMPARE(client.replies(1), QList<int16_t>({ 42 }));
    // The labels show the client's last request, since the pattern changes no text.
    QCOMPARE(text("Label2"), QStringLiteral("Lese... (D)"));
}

void TestHalvexWindow::patternChosenAgainPlaysOnceMoreInside()
{
    // A second trigger comes 300 ms in, while the first run still plays.
    QTimer::singleShot(300, this, [this] { action("comm")->trigger(); });
    action("comm")->trigger();
    const QStringList log = calls();
    // Two full runs and nothing else.
    QCOMPARE(log.size(), 2 * Pattern.size());
    // The second run lies whole inside the first, which then goes on.
    bool nested = false;
    // The inner run must start after at least one call of the outer run; the outer run is the
    // prefix before it joined with the rest after it.
    for (qsizetype start = 1; start < Pattern.size() && !nested; ++start) {
        const QStringList inner = log.mid(start, Pattern.size());
        const QStringList outer = log.mid(0, start) + log.mid(start + Pattern.size());
        nested = inner == Pattern && outer == Pattern;
    }
    QVERIFY2(nested, qPrintable(log.join(", ")));
}

// QTEST_MAIN creates a QApplication, which the window's widgets need.
QTEST_MAIN(TestHalvexWindow)
#include "tst_halvexwindow.moc"
