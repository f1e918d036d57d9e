// The MQTT bridge in the test's process, on the recording fake interface
// library and a real mosquitto: what it publishes, what it carries out.
#include "boxstate.h"
#include "calllog.h"
#include "interfacelibrary.h"
#include "mqttbridge.h"
#include "testbroker.h"
#include "testconsumer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <csignal>

using ferrolink::BoxState;
using ferrolink::InterfaceLibrary;
using ferrolink::MqttBridge;
using ferrolink::MqttOptions;

namespace {

// The topic prefix of the box named t1 that init() starts; every test reads and writes under it.
const QString Base = QStringLiteral("ferrolink/t1/");

MqttOptions options(const TestBroker &broker, const QString &name)
{
    MqttOptions result;
    result.setUrl(broker.url());
    result.name = name;
    // Sets a poll of 20 so that input changes at the fake are published soon after they happen.
    result.poll = 20;
    return result;
}

} // namespace

class MqttBridgeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void statesAreRetainedAtConnectAndFollowEveryWriteAndInput();
    void commandsAreCarriedOutAndEveryBadFormRefused();
    void discoveryConfigsAreValidJsonAndRepeatedWhenHomeAssistantAnnouncesItself();
    void aBrokerRestartIsSurvivedWithTheSubscriptionsBack();
    void twoBoxesWithTwoNamesShareOneBroker();
    void aBrokerThatStopsReadingGetsTheLatestStatesOnceItReadsAgain();

private:
    // A consumer of everything under the box, once the box is online.
    std::unique_ptr<TestConsumer> watchBox(const QString &id, const QString &filter);

    std::unique_ptr<TestBroker> m_broker;
    std::unique_ptr<InterfaceLibrary> m_library;
    std::unique_ptr<BoxState> m_box;
    std::unique_ptr<MqttBridge> m_bridge;
    CallLog m_calls;
};

void MqttBridgeTest::init()
{
    // Five is 0b101, so the fake reports inputs 0 and 2 on, which the first test checks line by
    // line.
    qputenv("FAKE_RSAPI_DIN", "5");
    m_calls.clear();
    m_broker = std::make_unique<TestBroker>();
    QVERIFY(m_broker->start());
    m_library = std::make_unique<InterfaceLibrary>();
    m_box = std::make_unique<BoxState>(*m_library);
    m_box->setInterfaceDescription(QStringLiteral("recording"));
    m_bridge = std::make_unique<MqttBridge>(*m_box, options(*m_broker, QStringLiteral("t1")));
    // Started in init, so every test begins with a bridge that is already connecting as t1.
    m_bridge->start();
}

void MqttBridgeTest::cleanup()
{
    // Torn down in the reverse order of init: the bridge refers to the box and the box to the
    // library. The broker goes last, so it is still there while the bridge is destroyed.
    m_bridge.reset();
    m_box.reset();
    m_library.reset();
    m_broker.reset();
}

// Returns null if subscribing fails or if the box's status is not "online" within 5 s, so a test
// needs only a QVERIFY on the pointer.
std::unique_ptr<TestConsumer> MqttBridgeTest::watchBox(const QString &id, const QString &filter)
{
    auto consumer = std::make_unique<TestConsumer>(m_broker->port(), id);
    if (!consumer->subscribe(filter))
        return nullptr;
    const bool online = QTest::qWaitFor(
        [&] { return consumer->last(Base + QStringLiteral("status")) == "online"; }, 5000);
    return online ? std::move(consumer) : nullptr;
}

void MqttBridgeTest::statesAreRetainedAtConnectAndFollowEveryWriteAndInput()
{
    auto live = watchBox(QStringLiteral("live"), Base + u'#');
    QVERIFY(live);
    QTRY_COMPARE(live->last(Base + QStringLiteral("inputs")), QByteArray("5"));
    QTRY_COMPARE(live->last(Base + QStringLiteral("analog/2")), QByteArray("1002"));
    QCOMPARE(live->last(Base + QStringLiteral("input/0")), QByteArray("ON"));
    QCOMPARE(live->last(Base + QStringLiteral("input/1")), QByteArray("OFF"));
    QCOMPARE(live->last(Base + QStringLiteral("input/2")), QByteArray("ON"));
    // Nothing has been written: no output state, only the removal of an old one.
    QCOMPARE(live->last(Base + QStringLiteral("outputs")).value_or("?"), QByteArray());

    // A write by any way in (the TCP client's executor writes just so).
    m_box->writeOutputs(0x81);
    m_box->writeAnalogOutput(1, 77);
    QTRY_COMPARE(live->last(Base + QStringLiteral("outputs")), QByteArray("129"));
    QTRY_COMPARE(live->last(Base + QStringLiteral("analog-output/1")), QByteArray("77"));
    QTRY_COMPARE(live->last(Base + QStringLiteral("output/7")), QByteArray("ON"));
    QTRY_COMPARE(live->last(Base + QStringLiteral("output/1")), QByteArray("OFF"));
    // The same byte again changes nothing and is not published. mid(1) skips the empty removal,
    // which leaves just "129" and "3".
    m_box->writeOutputs(0x81);
    m_box->writeOutputs(3);
    QTRY_COMPARE(live->last(Base + QStringLiteral("outputs")), QByteArray("3"));
    QCOMPARE(live->payloads(Base + QStringLiteral("outputs")).mid(1),
             QList<QByteArray>({ "129", "3" }));
    // 3 clears bit 7, so output/7 goes ON and then OFF.
    QTRY_COMPARE(live->payloads(Base + QStringLiteral("output/7")).mid(1),
                 QList<QByteArray>({ "ON", "OFF" }));

    // An input changed at the interface is seen at the next look.
    qputenv("FAKE_RSAPI_DIN", "4");
    // 4 is 0b100: input 0 goes OFF while input 2 stays ON, so input/2 was published only once.
    QTRY_COMPARE(live->last(Base + QStringLiteral("inputs")), QByteArray("4"));
    QTRY_COMPARE(live->last(Base + QStringLiteral("input/0")), QByteArray("OFF"));
    QCOMPARE(live->payloads(Base + QStringLiteral("input/2")), QList<QByteArray>({ "ON" }));

    // A consumer that comes later gets every state, retained.
    auto later = watchBox(QStringLiteral("later"), Base + u'#');
    QVERIFY(later);
    QTRY_COMPARE(later->last(Base + QStringLiteral("analog-output/1")), QByteArray("77"));
    QTRY_COMPARE(later->last(Base + QStringLiteral("outputs")), QByteArray("3"));
    QTRY_COMPARE(later->last(Base + QStringLiteral("inputs")), QByteArray("4"));
    // A later subscriber gets only the broker's retained copies, and none of them is empty, since
    // an empty retained publish leaves nothing stored.
    for (const TestConsumer::Message &message : later->messages()) {
        QVERIFY2(message.retained, qPrintable(message.topic));
        QVERIFY2(!message.payload.isEmpty(), qPrintable(message.topic));
    }
    // Analog output 2 was never written, so nothing is retained for it.
    QVERIFY(!later->last(Base + QStringLiteral("analog-output/2")));
}

void MqttBridgeTest::commandsAreCarriedOutAndEveryBadFormRefused()
{
    auto consumer = watchBox(QStringLiteral("commander"), Base + u'#');
    QVERIFY(consumer);
    const QList<QPair<QString, QByteArray>> good = {
        { "outputs/set", "5" },      { "output/7/set", "on" },   { "output/0/set", "TOGGLE" },
        { "output/2/set", "false" }, { "output/1/set", " 1\n" }, { "analog-output/2/set", "200" },
        { "output/3/set", "True" },
    };
    for (const auto &[topic, payload] : good)
        consumer->publish(Base + topic, payload);
    // Six DOUT calls for the six digital commands; the analog one is counted separately.
    QTRY_COMPARE(m_calls.calls("DOUT").size(), 6);
    QCOMPARE(m_calls.arguments("DOUT"), QList<int>({ 5, 133, 132, 128, 130, 138 }));
    QCOMPARE(m_calls.arguments("AOUT"), QList<int>({ 2, 200 }));
    QTRY_COMPARE(consumer->last(Base + QStringLiteral("outputs")), QByteArray("138"));
    QTRY_COMPARE(consumer->last(Base + QStringLiteral("analog-output/2")), QByteArray("200"));

    const QList<QPair<QString, QByteArray>> bad = {
        { "outputs/set", "256" },         { "outputs/set", "-1" },
        { "outputs/set", "0x10" },        { "outputs/set", "" },
        { "outputs/set", "7.0" },         { "outputs/set", QByteArray(65, '1') },
        { "output/8/set", "ON" },         { "output/x/set", "ON" },
        { "output/-1/set", "ON" },        { "output/1/set", "maybe" },
        { "analog-output/0/set", "5" },   { "analog-output/3/set", "5" },
        { "analog-output/1/set", "300" },
    };
    for (const auto &[topic, payload] : bad)
        consumer->publish(Base + topic, payload);
    // A retained command is refused as well, and its error says so.
    consumer->publish(Base + QStringLiteral("outputs/set"), "9", true);
    // A good one after them: once it is carried out, every bad one was seen.
    consumer->publish(Base + QStringLiteral("outputs/set"), "1");
    // Seven DOUT calls: the six good ones and the final "1". No bad form reached the library, and
    // AOUT still has its single call.
    QTRY_COMPARE(m_calls.calls("DOUT").size(), 7);
    QCOMPARE(m_calls.arguments("DOUT").last(), 1);
    QCOMPARE(m_calls.calls("AOUT").size(), 1);
    // One error per bad form plus one for the retained command, in the order they were sent.
    QTRY_COMPARE(consumer->payloads(Base + QStringLiteral("error")).size(), bad.size() + 1);
    const QList<QByteArray> errors = consumer->payloads(Base + QStringLiteral("error"));
    for (int i = 0; i < bad.size(); ++i)
        QVERIFY2(errors[i].startsWith(bad[i].first.toUtf8() + ": "), errors[i].constData());
    QVERIFY(errors.last().contains("retained"));
    // Errors are published without retain, so a later subscriber never sees old ones.
    for (const TestConsumer::Message &message : consumer->messages()) {
        if (message.topic.endsWith(QLatin1String("/error")))
            QVERIFY(!message.retained);
    }
    // An empty retained publish removes the retained "9" from the broker.
    consumer->publish(Base + QStringLiteral("outputs/set"), QByteArray(), true);
}

void MqttBridgeTest::discoveryConfigsAreValidJsonAndRepeatedWhenHomeAssistantAnnouncesItself()
{
    auto home = std::make_unique<TestConsumer>(m_broker->port(), QStringLiteral("home"));
    // The two wildcards match any component and any object of this box's discovery configs.
    QVERIFY(home->subscribe(QStringLiteral("homeassistant/+/ferrolink_t1/+/config")));
    // All 20 configs of the box must arrive.
    QTRY_COMPARE(home->messages().size(), 20);
    int commanded = 0;
    for (const TestConsumer::Message &message : home->messages()) {
        QJsonParseError error;
        const QJsonObject config = QJsonDocument::fromJson(message.payload, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QStringList parts = message.topic.split(u'/');
        // parts[3] is the object id in homeassistant/<component>/ferrolink_t1/<object>/config.
        QCOMPARE(config[QStringLiteral("unique_id")].toString(),
                 QStringLiteral("ferrolink_t1_") + parts[3]);
        QCOMPARE(config[QStringLiteral("availability_topic")].toString(), Base + "status");
        const QJsonObject device = config[QStringLiteral("device")].toObject();
        QCOMPARE(device[QStringLiteral("identifiers")].toArray().first().toString(),
                 QStringLiteral("ferrolink_t1"));
        QCOMPARE(device[QStringLiteral("model")].toString(), QStringLiteral("recording"));
        QVERIFY(config[QStringLiteral("state_topic")].toString().startsWith(Base));
        if (config.contains(QStringLiteral("command_topic"))) {
            ++commanded;
            QCOMPARE(config[QStringLiteral("command_topic")].toString(),
                     config[QStringLiteral("state_topic")].toString() + "/set");
        }
        if (parts[1] == QLatin1String("switch"))
            QCOMPARE(config[QStringLiteral("payload_on")].toString(), QStringLiteral("ON"));
        if (parts[1] == QLatin1String("sensor"))
            QCOMPARE(config[QStringLiteral("state_class")].toString(),
                     QStringLiteral("measurement"));
        if (parts[1] == QLatin1String("number"))
            QCOMPARE(config[QStringLiteral("max")].toInt(), 255);
    }
    // Ten of the twenty configs carry a command topic, each being its state topic plus "/set".
    QCOMPARE(commanded, 10);
    TestConsumer late(m_broker->port(), QStringLiteral("late"));
    QVERIFY(late.subscribe(QStringLiteral("homeassistant/#")));
    // A subscriber that comes after the fact still gets all 20, each of them retained.
    QTRY_COMPARE(late.messages().size(), 20);
    for (const TestConsumer::Message &message : late.messages())
        QVERIFY(message.retained);

    auto states = watchBox(QStringLiteral("states"), Base + u'#');
    QVERIFY(states);
    // Cleared so that the counts below see only what answers the announcement.
    home->clear();
    states->clear();
    // Home Assistant's "online" on homeassistant/status makes the bridge send all configs again
    // and republish the states.
    home->publish(QStringLiteral("homeassistant/status"), "online");
    QTRY_COMPARE_WITH_TIMEOUT(home->messages().size(), 20, 5000);
    QTRY_COMPARE(states->last(Base + QStringLiteral("inputs")), QByteArray("5"));
    QCOMPARE(states->last(Base + QStringLiteral("status")), QByteArray("online"));
}

void MqttBridgeTest::aBrokerRestartIsSurvivedWithTheSubscriptionsBack()
{
    QVERIFY(watchBox(QStringLiteral("before"), Base + u'#'));
    m_broker->stop();
    // The write still reaches the library while the broker is down; its state must appear once the
    // bridge is back.
    m_box->writeOutputs(6); // while the broker is away
    QVERIFY(m_broker->start());
    auto after = std::make_unique<TestConsumer>(m_broker->port(), QStringLiteral("after"));
    QVERIFY(after->subscribe(Base + u'#'));
    // Tried again after 1 s, then 2 s: online within a few seconds.
    QTRY_COMPARE_WITH_TIMEOUT(after->last(Base + QStringLiteral("status")),
                              std::optional<QByteArray>("online"), 8000);
    // The write made while disconnected arrives as the outputs state after reconnecting.
    QTRY_COMPARE(after->last(Base + QStringLiteral("outputs")), QByteArray("6"));
    after->publish(Base + QStringLiteral("outputs/set"), "9");
    QTRY_COMPARE(after->last(Base + QStringLiteral("outputs")), QByteArray("9"));
    // DOUT saw only 6 and 9, so reconnecting did not write the outputs again.
    QCOMPARE(m_calls.arguments("DOUT"), QList<int>({ 6, 9 }));
}

void MqttBridgeTest::twoBoxesWithTwoNamesShareOneBroker()
{
    // A second box on the same library, published as t2 next to init's t1.
    BoxState secondBox(*m_library);
    MqttBridge second(secondBox, options(*m_broker, QStringLiteral("t2")));
    second.start();
    TestConsumer consumer(m_broker->port(), QStringLiteral("both"));
    QVERIFY(consumer.subscribe(QStringLiteral("ferrolink/+/status")));
    QTRY_COMPARE(consumer.last(QStringLiteral("ferrolink/t1/status")), QByteArray("online"));
    QTRY_COMPARE(consumer.last(QStringLiteral("ferrolink/t2/status")), QByteArray("online"));
    // A second subscription on the same consumer adds to the first rather than replacing it.
    QVERIFY(consumer.subscribe(QStringLiteral("ferrolink/+/outputs")));
    consumer.publish(QStringLiteral("ferrolink/t2/outputs/set"), "2");
    consumer.publish(QStringLiteral("ferrolink/t1/outputs/set"), "1");
    QTRY_COMPARE(consumer.last(QStringLiteral("ferrolink/t2/outputs")), QByteArray("2"));
    QTRY_COMPARE(consumer.last(QStringLiteral("ferrolink/t1/outputs")), QByteArray("1"));
    // Neither took the other's place: each was online once and stays so.
    QCOMPARE(consumer.payloads(QStringLiteral("ferrolink/t1/status")),
             QList<QByteArray>({ "online" }));
    QCOMPARE(consumer.payloads(QStringLiteral("ferrolink/t2/status")),
             QList<QByteArray>({ "online" }));
}

void MqttBridgeTest::aBrokerThatStopsReadingGetsTheLatestStatesOnceItReadsAgain()
{
    auto consumer = watchBox(QStringLiteral("patient"), Base + u'#');
    QVERIFY(consumer);
    // Megabytes of states for a broker that reads none for a while: they
    // wait (in the kernel, then merged), the latest goes out when it reads.
    ::kill(pid_t(m_broker->pid()), SIGSTOP);
    // The broker is frozen by SIGSTOP while 30000 pairs of writes are made. Events are processed
    // each time, so the bridge keeps trying to send to a broker that reads nothing.
    for (int i = 0; i < 30000; ++i) {
        m_box->writeOutputs(int16_t(i % 200));
        m_box->writeAnalogOutput(1, int16_t(i % 199));
        QCoreApplication::processEvents();
    }
    // 250 lies outside the loop's 0..199, so seeing it proves that the latest value went out.
    m_box->writeOutputs(250);
    QCoreApplication::processEvents();
    ::kill(pid_t(m_broker->pid()), SIGCONT);
    QTRY_COMPARE_WITH_TIMEOUT(consumer->last(Base + QStringLiteral("outputs")), QByteArray("250"),
                              15000);
    // The last analog value written is 29999 % 199 = 149.
    QTRY_COMPARE(consumer->last(Base + QStringLiteral("analog-output/1")),
                 QByteArray::number(29999 % 199));
    // Still connected and subscribed.
    consumer->publish(Base + QStringLiteral("outputs/set"), "7");
    // A command still works after the stall, so the connection and the subscriptions survived it.
    QTRY_COMPARE(consumer->last(Base + QStringLiteral("outputs")), QByteArray("7"));
}

QTEST_GUILESS_MAIN(MqttBridgeTest)
#include "tst_mqttbridge.moc"
