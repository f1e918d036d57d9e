// The program halvex with --mqtt, on the recording interface library and a
// real mosquitto: the will, the goodbye, the TCP client's writes on MQTT,
// and the options it refuses.
#include "calllog.h"
#include "halvexclient.h"
#include "halvexprocess.h"
#include "testbroker.h"
#include "testconsumer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <csignal>

class HalvexMqttTest : public QObject
{
    Q_OBJECT

private slots:
    void theWillSaysOfflineWhenKilledAndTheGoodbyeWhenEnded();
    void theTcpClientsWritesAreSeenOnMqtt();
    void theWebPanelShowsTheBoxUnderItsMqttName();
    void badMqttOptionsAreUsageErrors_data();
    void badMqttOptionsAreUsageErrors();
};

void HalvexMqttTest::theWillSaysOfflineWhenKilledAndTheGoodbyeWhenEnded()
{
    TestBroker broker;
    QVERIFY(broker.start());
    TestConsumer consumer(broker.port(), QStringLiteral("watcher"));
    QVERIFY(consumer.subscribe(QStringLiteral("ferrolink/p1/status")));
    const QStringList arguments = { QStringLiteral("--mqtt"),      broker.url(),
                                    QStringLiteral("--mqtt-name"), QStringLiteral("p1"),
                                    QStringLiteral("--port"),      QStringLiteral("0") };
    {
        // The inner scope ends this process before a second one is started with the same arguments
        // and the same name.
        HalvexProcess halvex;
        halvex.setArguments(arguments);
        QVERIFY(halvex.start());
        // Allows up to 10 s for the process to start and connect, longer than the default QTRY
        // timeout.
        QTRY_COMPARE_WITH_TIMEOUT(consumer.last(QStringLiteral("ferrolink/p1/status")),
                                  QByteArray("online"), 10000);
        // A killed process sends nothing itself, so the "offline" awaited next can only be the
        // will that the broker publishes for it.
        halvex.kill();
        QTRY_COMPARE(consumer.last(QStringLiteral("ferrolink/p1/status")), QByteArray("offline"));
    }
    // Drops the first run's online and offline, so last() below can only see payloads of the
    // second run.
    consumer.clear();
    HalvexProcess halvex;
    halvex.setArguments(arguments);
    QVERIFY(halvex.start());
    QTRY_COMPARE_WITH_TIMEOUT(consumer.last(QStringLiteral("ferrolink/p1/status")),
                              QByteArray("online"), 10000);
    // Cleared again so that the "offline" awaited below must be the goodbye that follows SIGTERM,
    // not anything earlier.
    consumer.clear();
    halvex.signal(SIGTERM);
    QVERIFY(halvex.waitForLog("disconnected", 3000));
    QTRY_COMPARE(consumer.last(QStringLiteral("ferrolink/p1/status")), QByteArray("offline"));
    // Ended by SIGTERM, the program exits with 0, unlike the kill above.
    QTRY_COMPARE(halvex.exitCode(), 0);
    QVERIFY(halvex.errors().contains("MQTT: connected to broker"));
}

void HalvexMqttTest::theTcpClientsWritesAreSeenOnMqtt()
{
    TestBroker broker;
    QVERIFY(broker.start());
    TestConsumer consumer(broker.port(), QStringLiteral("watcher"));
    // The wildcard covers every topic under p2, so outputs, output/N and analog-output/N all
    // arrive here.
    QVERIFY(consumer.subscribe(QStringLiteral("ferrolink/p2/#")));
    HalvexProcess halvex;
    halvex.setArguments({ QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--mqtt-name"),
                          QStringLiteral("p2"), QStringLiteral("--mqtt-discovery"),
                          QStringLiteral("off") });
    QVERIFY(halvex.startAndWaitUntilListening());
    HalvexClient client;
    QVERIFY(client.beServed(5000));
    using namespace ferrolink::protocol;
    // 0x42 is 66, with bits 1 and 6 set, so the byte appears as "66" and output/6 as "ON".
    client.send(encodeRequest(int16_t(0x42), WriteDigital));
    client.send(encodeRequest(int16_t(1), ChooseAnalogChannel));
    // Channel 1 was chosen by the request before, so the value 99 shows on analog-output/1.
    client.send(encodeRequest(int16_t(99), WriteAnalog));
    QTRY_COMPARE(consumer.last(QStringLiteral("ferrolink/p2/outputs")), QByteArray("66"));
    // No retry here: the per-line state is expected to have arrived by the time the byte has.
    QCOMPARE(consumer.last(QStringLiteral("ferrolink/p2/output/6")), QByteArray("ON"));
    QTRY_COMPARE(consumer.last(QStringLiteral("ferrolink/p2/analog-output/1")), QByteArray("99"));
    // And an MQTT command while the client is served.
    consumer.publish(QStringLiteral("ferrolink/p2/output/0/set"), "ON");
    QTRY_COMPARE(consumer.last(QStringLiteral("ferrolink/p2/outputs")), QByteArray("67"));
    client.send(encodeRequest(ReadDigital));
    // The client still gets exactly one reply to its read after the MQTT write.
    QCOMPARE(client.replies(1).size(), 1);
}

namespace {

quint16 freeLoopbackPort()
{
    // Listening on port 0 lets the system pick a free loopback port. The probe closes when it goes
    // out of scope, which leaves the port free for halvex.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// The body of a finished request, or an empty object when it does not finish.
QJsonObject answerOf(QNetworkReply *reply)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply may already be finished before the spy exists, so that case skips the wait;
    // otherwise the wait lasts at most 5 s.
    if (!reply->isFinished() && !finished.wait(5000))
        return {};
    // deleteLater rather than delete, because the reply is still read on the next line.
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).object();
}

} // namespace

void HalvexMqttTest::theWebPanelShowsTheBoxUnderItsMqttName()
{
    TestBroker broker;
    QVERIFY(broker.start());
    TestConsumer consumer(broker.port(), QStringLiteral("watcher"));
    QVERIFY(consumer.subscribe(QStringLiteral("ferrolink/p3/outputs")));
    // The web port must be known in advance to build the URL, so a free one is found here instead
    // of letting halvex pick.
    const quint16 webPort = freeLoopbackPort();
    QVERIFY(webPort != 0);
    HalvexProcess halvex;
    halvex.setArguments({ QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--mqtt-name"),
                          QStringLiteral("p3"), QStringLiteral("--mqtt-discovery"),
                          QStringLiteral("off"), QStringLiteral("--port"), QStringLiteral("0"),
                          QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(webPort) });
    QVERIFY(halvex.start());
    // Both logs are awaited so the PUT reaches a listening panel whose box is already connected to
    // the broker.
    QVERIFY(halvex.waitForLog("MQTT: connected to broker", 10000));
    QVERIFY(halvex.waitForLog("Web panel on port", 10000));

    QNetworkAccessManager web;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/outputs").arg(webPort)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject state = answerOf(web.put(request, QByteArray(R"({"value": 129})")));
    QCOMPARE(state.value(QStringLiteral("name")).toString(), QStringLiteral("p3"));
    QTRY_COMPARE(consumer.last(QStringLiteral("ferrolink/p3/outputs")), QByteArray("129"));
}

void HalvexMqttTest::badMqttOptionsAreUsageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    // Each row pairs arguments that halvex must refuse with text that its stderr must contain.
    QTest::newRow("not a broker") << QStringList { "--mqtt", "http://x" } << "--mqtt http://x";
    QTest::newRow("password in the URL") << QStringList { "--mqtt", "mqtt://u:p@x" } << "password";
    QTest::newRow("name without --mqtt") << QStringList { "--mqtt-name", "a" } << "needs --mqtt";
    QTest::newRow("a name of a topic")
        << QStringList { "--mqtt", "mqtt://x", "--mqtt-name", "a/#" } << "--mqtt-name";
    QTest::newRow("a CA file without TLS")
        << QStringList { "--mqtt", "mqtt://x", "--mqtt-cafile", "/etc/hostname" } << "mqtts://";
    QTest::newRow("no poll") << QStringList { "--mqtt", "mqtt://x", "--mqtt-poll", "0" }
                             << "--mqtt-poll";
    // 70000 is above 65535, the largest TCP port.
    QTest::newRow("no port") << QStringList { "--port", "70000" } << "--port";
}

void HalvexMqttTest::badMqttOptionsAreUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    QProcess halvex;
    // The path is built from FERROLINK_BIN_DIR, so the variable must name the directory of the
    // built program.
    halvex.start(qEnvironmentVariable("FERROLINK_BIN_DIR") + QStringLiteral("/halvex"), arguments);
    QVERIFY(halvex.waitForFinished(10000));
    // Exit code 2 is what every row expects for a refused option.
    QCOMPARE(halvex.exitCode(), 2);
    QVERIFY2(halvex.readAllStandardError().contains(said.toUtf8()), qPrintable(said));
}

QTEST_GUILESS_MAIN(HalvexMqttTest)
#include "tst_halvexmqtt.moc"
