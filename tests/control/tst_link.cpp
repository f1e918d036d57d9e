// ferrolink::Link on a QCoreApplication: its signals (and the requests they
// cost only while someone listens), its failure kinds, and reconnecting with
// a bounded backoff, against a recording server and the simulated interface.
#include "ferrolinklink.h"
#include "protocol.h"
#include "reconnector.h"
#include "recordingserver.h"
#include "serverconnection.h"
#include "simulatedinterface.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>

#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

constexpr quint16 Port = ferrolink::protocol::Port;

} // namespace

class TestLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void nobodyListeningCostsNoRequest();
    void inputChangesAreSignalled();
    void localInputChangesAreSignalled();
    void connectionStateIsSignalled();
    void theSystemHoldsLittleAndGivesUpSoon();
    void lateReplyAndBoundAreFailures();
    void backoffDoublesUpToThirtySeconds();
    void reconnectsAfterADrop();
    void reconnectsAfterAServerRestart();
    void aQuietTryLeavesLaterFailuresHeard();
    void aServerThatClosesAtOnceIsTriedLessOften();
    void aFreshStartIsNoLoss();
    void aFreshStartThatFailsIsALoss();
    void aFreshStartGoesOnBehindTheRead();
    void libraryTroubleIsALibraryFailure_data();
    void libraryTroubleIsALibraryFailure();
    void noLocalLookWhileTheModeChanges();

private:
    // A Link connected to the recording server without the 4 s of IP.
    std::unique_ptr<ferrolink::Link> session();

    RecordingServer m_server;
};

void TestLink::initTestCase()
{
    QVERIFY(m_server.listen(Port));
}

void TestLink::init()
{
    m_server.clearReceived();
    m_server.setAnswering(true);
    m_server.setReading(true);
    m_server.setDigitalInput(5);
    m_server.setAnalogBase(1000);
}

std::unique_ptr<ferrolink::Link> TestLink::session()
{
    auto link = std::make_unique<ferrolink::Link>();
    if (!link->openSession(QStringLiteral("127.0.0.1"), 3000))
        return nullptr;
    return link;
}

// As the control does today: only the heartbeat, until someone listens; the
// looks stop again when the last listener goes.
void TestLink::nobodyListeningCostsNoRequest()
{
    ferrolink::Link link;
    link.IP(QStringLiteral("127.0.0.1"));
    QVERIFY(link.isConnected());
    QTest::qWait(1000);
    QCOMPARE(m_server.requests(), QByteArrayList());

    const QMetaObject::Connection listener
        = connect(&link, &ferrolink::Link::inputsChanged, this, [] {});
    QTRY_VERIFY(m_server.requests().size() >= 3);
    QVERIFY(!m_server.requests().contains("1A"));
    disconnect(listener);
    QTest::qWait(300);
    const qsizetype looks = m_server.requests().size();
    QTest::qWait(1000);
    QCOMPARE(m_server.requests().size(), looks);
}

void TestLink::inputChangesAreSignalled()
{
    const auto link = session();
    QVERIFY(link);
    link->setPollInterval(20);
    QSignalSpy inputs(link.get(), &ferrolink::Link::inputsChanged);
    QSignalSpy analog(link.get(), &ferrolink::Link::analogChanged);
    QTRY_VERIFY(m_server.requests().count("2A") >= 2);
    QCOMPARE(inputs.count(), 0); // the first look only sees
    QCOMPARE(analog.count(), 0);

    m_server.setDigitalInput(9);
    QTRY_COMPARE(inputs.count(), 1);
    QCOMPARE(inputs.takeFirst().at(0).value<qint16>(), qint16(9));
    m_server.setAnalogBase(2000);
    QTRY_COMPARE(analog.count(), 2);
    QCOMPARE(analog.at(0), QVariantList({ qint16(1), qint16(2001) }));
    QCOMPARE(analog.at(1), QVariantList({ qint16(2), qint16(2002) }));
    QCOMPARE(inputs.count(), 0);
    // A look waits for each reply before it asks again, whatever the
    // interval: replies 200 ms late allow about five reads a second.
    link->setPollInterval(0);
    m_server.holdReplies(QList<int>(40, 200));
    m_server.clearReceived();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(1000);
    const qsizetype allowed = clock.elapsed() / 200 + 2;
    QVERIFY2(m_server.requests().size() <= allowed, m_server.requests().join(" ").constData());
    QVERIFY(m_server.requests().size() >= 2);
}

void TestLink::localInputChangesAreSignalled()
{
    ferrolink::SimulatedInterface interface;
    interface.reset();
    ferrolink::Link link;
    link.setPollInterval(10);
    QSignalSpy inputs(&link, &ferrolink::Link::inputsChanged);
    // The first look only sees: the inputs flip until a look sees a change.
    uint8_t shown = 0;
    QTRY_VERIFY((interface.setInputs(shown = shown == 6 ? 9 : 6), !inputs.isEmpty()));
    const qint16 seen = inputs.at(0).at(0).value<qint16>();
    QVERIFY2(seen == 6 || seen == 9, qPrintable(QString::number(seen)));
}

void TestLink::connectionStateIsSignalled()
{
    const auto link = session();
    QVERIFY(link);
    QVERIFY(link->isConnected());
    QCOMPARE(link->Eingabe(), qint16(5));
    QSignalSpy state(link.get(), &ferrolink::Link::connectedChanged);
    m_server.dropClient();
    QTRY_COMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(0).toBool(), false);
    QVERIFY(!link->isConnected());
    QVERIFY2(link->lastError().contains("closed the connection"), qPrintable(link->lastError()));
    // Without autoReconnect it stays so.
    QTest::qWait(1500);
    QCOMPARE(state.count(), 1);
    QCOMPARE(link->Eingabe(), qint16(0));
    QCOMPARE(link->failure(), ferrolink::Link::Failure::ConnectionLost);
}

// What the system does with the connection's socket: at most a little unsent
// for a server that does not read, and a peer that acknowledges nothing (or
// is silent when probed) ends the connection within seconds.
void TestLink::theSystemHoldsLittleAndGivesUpSoon()
{
    const auto link = session();
    QVERIFY(link);
    const auto sockets = link->findChildren<QTcpSocket *>();
    QCOMPARE(sockets.size(), 1);
    const int descriptor = int(sockets.first()->socketDescriptor());
    QVERIFY(descriptor >= 0);
    const auto option = [descriptor](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        return ::getsockopt(descriptor, level, name, &value, &size) == 0 ? value : -1;
    };
    using ferrolink::ServerConnection;
    QCOMPARE(option(IPPROTO_TCP, TCP_NOTSENT_LOWAT), ServerConnection::UnsentLimit);
    QCOMPARE(option(IPPROTO_TCP, TCP_USER_TIMEOUT),
             ServerConnection::UnacknowledgedLimitMilliseconds);
    QCOMPARE(option(IPPROTO_TCP, TCP_NODELAY), 1);
    QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    const int probing = option(IPPROTO_TCP, TCP_KEEPIDLE)
        + option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT);
    QVERIFY2(probing > 0 && probing <= 14, qPrintable(QString::number(probing)));
}

// The rules the command's exit statuses rest on: a late reply goes to no
// one, and a server that does not read takes nothing more.
void TestLink::lateReplyAndBoundAreFailures()
{
    const auto link = session();
    QVERIFY(link);
    link->setReplyWait(200);
    m_server.holdReplies({ 500 });
    QCOMPARE(link->Eingabe(), qint16(0));
    QCOMPARE(link->failure(), ferrolink::Link::Failure::NoReply);
    m_server.setDigitalInput(7);
    link->setReplyWait(3000);
    QCOMPARE(link->Eingabe(), qint16(7));
    QCOMPARE(link->failure(), ferrolink::Link::Failure::None);

    m_server.setReading(false);
    qint16 value = 1;
    for (int i = 0; i < 2000000 && link->failure() == ferrolink::Link::Failure::None; ++i)
        link->Ausgabe(value);
    QCOMPARE(link->failure(), ferrolink::Link::Failure::NotTaken);
    QCOMPARE(link->Eingabe(), qint16(0));
    QCOMPARE(link->failure(), ferrolink::Link::Failure::NotTaken);
    m_server.setReading(true);
}

void TestLink::backoffDoublesUpToThirtySeconds()
{
    const QList<int> waits = { 1000, 2000, 4000, 8000, 16000, 30000, 30000 };
    for (int tries = 0; tries < waits.size(); ++tries)
        QCOMPARE(ferrolink::Reconnector::waitBefore(tries), waits[tries]);
    QCOMPARE(ferrolink::Reconnector::waitBefore(1000), 30000);

    ferrolink::Reconnector backoff;
    backoff.schedule();
    backoff.schedule(); // armed already: counts once
    QCOMPARE(backoff.nextWait(), 2000);
    backoff.reset();
    QVERIFY(!backoff.isScheduled());
    QCOMPARE(backoff.nextWait(), 1000);
}

void TestLink::reconnectsAfterADrop()
{
    const auto link = session();
    QVERIFY(link);
    link->setAutoReconnect(true);
    QSignalSpy state(link.get(), &ferrolink::Link::connectedChanged);
    const int before = m_server.connections();
    m_server.dropClient();
    QTRY_COMPARE_WITH_TIMEOUT(state.count(), 2, 4000);
    QCOMPARE(state.at(1).at(0).toBool(), true);
    QCOMPARE(m_server.connections(), before + 1);
    QCOMPARE(link->Eingabe(), qint16(5));
}

void TestLink::reconnectsAfterAServerRestart()
{
    const auto link = session();
    QVERIFY(link);
    link->setAutoReconnect(true);
    QSignalSpy state(link.get(), &ferrolink::Link::connectedChanged);
    QSignalSpy errors(link.get(), &ferrolink::Link::errorOccurred);
    m_server.stopListening();
    m_server.dropClient();
    QTRY_COMPARE(state.count(), 1);
    // Reads while it is gone return 0 at once.
    QCOMPARE(link->Eingabe(), qint16(0));
    // The tries after 1 s and 2 s more are refused, quietly.
    QTest::qWait(3500);
    QCOMPARE(errors.count(), 0);
    QVERIFY(!link->isConnected());
    QVERIFY(m_server.listen(Port));
    // The next try comes at most 4 s after the last.
    QTRY_COMPARE_WITH_TIMEOUT(state.count(), 2, 6000);
    QCOMPARE(link->Eingabe(), qint16(5));
}

// Only the tries of autoReconnect fail quietly: a connection the host asks
// for after one of them is heard of again.
void TestLink::aQuietTryLeavesLaterFailuresHeard()
{
    const auto link = session();
    QVERIFY(link);
    link->setAutoReconnect(true);
    QSignalSpy state(link.get(), &ferrolink::Link::connectedChanged);
    QSignalSpy errors(link.get(), &ferrolink::Link::errorOccurred);
    m_server.stopListening();
    m_server.dropClient();
    QTRY_COMPARE(state.count(), 1);
    QTest::qWait(1500); // the try after 1 s is refused
    QCOMPARE(errors.count(), 0);
    link->setAutoReconnect(false);
    QVERIFY(!link->openSession(QStringLiteral("127.0.0.1"), 3000));
    QCOMPARE(errors.count(), 1);
    QVERIFY(m_server.listen(Port));
}

// A server that takes the connection and closes it at once (one that does
// not allow this address) does not start the backoff afresh: tries after
// 1 s, then 2 s more, then 4 s more, not one every second.
void TestLink::aServerThatClosesAtOnceIsTriedLessOften()
{
    const auto link = session();
    QVERIFY(link);
    link->setAutoReconnect(true);
    const QMetaObject::Connection dropping = connect(
        &m_server, &RecordingServer::clientConnected, &m_server, [this] { m_server.dropClient(); },
        Qt::QueuedConnection);
    const int before = m_server.connections();
    m_server.dropClient();
    QTest::qWait(5500);
    disconnect(dropping);
    const int tries = m_server.connections() - before;
    QVERIFY2(tries >= 1 && tries <= 3, qPrintable(QString::number(tries)));
    QVERIFY(!link->isConnected());
}

// A read left unanswered for good makes the next one give up too, and that
// one starts the connection afresh: no loss for the host, and nothing for
// autoReconnect to do.
void TestLink::aFreshStartIsNoLoss()
{
    const auto link = session();
    QVERIFY(link);
    link->setAutoReconnect(true);
    link->setReplyWait(300);
    QSignalSpy state(link.get(), &ferrolink::Link::connectedChanged);
    QSignalSpy errors(link.get(), &ferrolink::Link::errorOccurred);
    const int before = m_server.connections();
    m_server.leaveUnanswered(1);
    QCOMPARE(link->Eingabe(), qint16(0));
    QCOMPARE(link->failure(), ferrolink::Link::Failure::NoReply);
    QCOMPARE(link->Eingabe(), qint16(0));
    QCOMPARE(link->failure(), ferrolink::Link::Failure::NoReply);
    QVERIFY(link->isConnected());
    QTRY_COMPARE(m_server.connections(), before + 1);
    link->setReplyWait(3000);
    QCOMPARE(link->Eingabe(), qint16(5));
    QCOMPARE(state.count(), 0);
    QCOMPARE(errors.count(), 0);
}

// A fresh start whose new connection is refused is a lost connection: told
// once, then tried again with the backoff.
void TestLink::aFreshStartThatFailsIsALoss()
{
    const auto link = session();
    QVERIFY(link);
    link->setAutoReconnect(true);
    link->setReplyWait(300);
    QSignalSpy state(link.get(), &ferrolink::Link::connectedChanged);
    QSignalSpy errors(link.get(), &ferrolink::Link::errorOccurred);
    m_server.leaveUnanswered(1);
    QCOMPARE(link->Eingabe(), qint16(0));
    m_server.stopListening();
    QCOMPARE(link->Eingabe(), qint16(0));
    // The fresh start goes on behind the read that began it.
    QTRY_COMPARE(state.count(), 1);
    QVERIFY(!link->isConnected());
    QCOMPARE(state.at(0).at(0).toBool(), false);
    QCOMPARE(errors.count(), 1);
    QVERIFY(m_server.listen(Port));
    QTRY_COMPARE_WITH_TIMEOUT(state.count(), 2, 4000);
    link->setReplyWait(3000);
    QCOMPARE(link->Eingabe(), qint16(5));
}

// A read never waits longer than its reply wait. Against a server that
// never answers (nor closes after the goodbye), the read that starts the
// connection afresh returns when its wait ends, before the server has had
// its second to close; the fresh start goes on behind it. A read meanwhile
// waits for the new connection within its own wait, or gives up unsent; a
// write meanwhile goes out on the new connection.
void TestLink::aFreshStartGoesOnBehindTheRead()
{
    using ferrolink::ServerConnection;
    const auto link = session();
    QVERIFY(link);
    constexpr int ReplyWait = 500;
    link->setReplyWait(ReplyWait);
    m_server.setAnswering(false);
    const int before = m_server.connections();
    QElapsedTimer clock;
    for (int read = 0; read < ServerConnection::GiveUpsBeforeAFreshStart; ++read) {
        clock.start();
        QCOMPARE(link->Eingabe(), qint16(0));
        QCOMPARE(link->failure(), ferrolink::Link::Failure::NoReply);
        const qint64 took = clock.elapsed();
        QVERIFY2(took < ReplyWait + ServerConnection::GoodbyeWaitMilliseconds,
                 qPrintable(QString::number(took)));
    }
    QCOMPARE(m_server.connections(), before);

    link->setReplyWait(300);
    QCOMPARE(link->Eingabe(), qint16(0));
    QCOMPARE(link->failure(), ferrolink::Link::Failure::NoReply);
    QCOMPARE(m_server.connections(), before);

    m_server.setAnswering(true);
    qint16 value = 7;
    link->Ausgabe(value);
    QCOMPARE(link->failure(), ferrolink::Link::Failure::None);
    link->setReplyWait(ServerConnection::GoodbyeWaitMilliseconds + 3000);
    QCOMPARE(link->Eingabe(), qint16(5));
    QCOMPARE(m_server.connections(), before + 1);
    QCOMPARE(m_server.requests(), QByteArrayList({ "R", "R", "I", "7S", "R" }));
}

void TestLink::libraryTroubleIsALibraryFailure_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("trouble"); // what the library's RSAPI_ERROR says
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("says");

    const QString reporting
        = qEnvironmentVariable("FERROLINK_FAKES_DIR") + "/firmata/libferrolink-firmata.so";
    QTest::newRow("reported after the call")
        << reporting << QByteArray("no board answers on /dev/ttyACM0") << 0
        << "the interface library " + reporting + ": no board answers on /dev/ttyACM0";
    QTest::newRow("a setting naming none")
        << "arduino" << QByteArray() << 52 << "interface arduino: no such interface";
}

// Neither is a library that cannot be loaded: the Link stays in local mode.
void TestLink::libraryTroubleIsALibraryFailure()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, trouble);
    QFETCH(int, number);
    QFETCH(QString, says);

    QTemporaryFile troubleFile;
    QVERIFY(troubleFile.open());
    troubleFile.write(trouble);
    troubleFile.flush();
    qputenv("FAKE_RSAPI_ERROR", troubleFile.fileName().toLocal8Bit());
    const auto unset = qScopeGuard([] { qunsetenv("FAKE_RSAPI_ERROR"); });

    ferrolink::Link link;
    link.setInterface(setting);
    qint16 value = 5;
    link.Ausgabe(value);
    QCOMPARE(link.failure(), ferrolink::Link::Failure::Library);
    QCOMPARE(link.lastErrorNumber(), number);
    QVERIFY2(link.lastError().contains(says), qPrintable(link.lastError()));
    QVERIFY(!link.isNetworkMode());
}

// Leaving network mode takes a second (the goodbye): meanwhile the input
// watch does not look at the interface on this PC, which would open it.
void TestLink::noLocalLookWhileTheModeChanges()
{
    ferrolink::SimulatedInterface interface;
    interface.reset();
    interface.setInputs(9);
    auto link = session();
    QVERIFY(link);
    link->setPollInterval(10);
    bool changing = false;
    QList<qint16> seenWhileChanging;
    connect(link.get(), &ferrolink::Link::inputsChanged, this, [&](qint16 inputs) {
        if (changing)
            seenWhileChanging << inputs;
    });
    QTest::qWait(100); // looks through the server see its 5
    changing = true;
    link->lokalstart();
    changing = false;
    QCOMPARE(seenWhileChanging, QList<qint16>());
}

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
