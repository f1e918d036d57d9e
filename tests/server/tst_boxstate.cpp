// The box's one state over the recording interface library: what a write or
// a look records, what it tells its observers, and what it never shows.
#include "boxstate.h"
#include "interfacelibrary.h"

#include "calllog.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

using ferrolink::BoxState;
using ferrolink::InterfaceLibrary;

class TestBoxState : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writesReachTheLibraryAndAreToldOnlyWhenTheyChange();
    void aLookDuringTroubleRecordsNothing();
    void watchersShareOneLookAtTheShortestInterval();

private:
    CallLog m_calls;
};

void TestBoxState::init()
{
    m_calls.clear();
    // Five is 0b101 for the fake's inputs, which is what the trouble test reads back once the
    // trouble clears.
    qputenv("FAKE_RSAPI_DIN", "5");
}

void TestBoxState::writesReachTheLibraryAndAreToldOnlyWhenTheyChange()
{
    InterfaceLibrary library;
    BoxState box(library);
    QSignalSpy outputs(&box, &BoxState::outputsChanged);
    QSignalSpy analogOutputs(&box, &BoxState::analogOutputChanged);
    // Before any write the outputs are unknown, not zero.
    QVERIFY(!box.outputs()); // unknown before the first write

    box.writeOutputs(0);
    box.writeOutputs(0);
    // 0x1a5 is 421. The library gets 421 unchanged, while the box keeps only the low byte, 0xa5.
    box.writeOutputs(0x1a5); // the eight lines are the low byte
    box.writeAnalogOutput(2, 77);
    box.writeAnalogOutput(2, 77);
    box.writeAnalogOutput(5, 9); // passed on, not recorded

    QCOMPARE(m_calls.lines(),
             QStringList({ "DOUT 0", "DOUT 0", "DOUT 421", "AOUT 2 77", "AOUT 2 77", "AOUT 5 9" }));
    // Two changes are told: 0 from unknown, then 0xa5. The repeated 0 tells no one.
    QCOMPARE(outputs.count(), 2);
    QCOMPARE(int(outputs.at(0).at(0).value<uint8_t>()), 0);
    QCOMPARE(int(*box.outputs()), 0xa5);
    // The repeated 77 on channel 2 is not told, and channel 5 is not recorded at all.
    QCOMPARE(analogOutputs.count(), 1);
    QCOMPARE(*box.analogOutput(2), int16_t(77));
    QVERIFY(!box.analogOutput(1));
}

void TestBoxState::aLookDuringTroubleRecordsNothing()
{
    QTemporaryFile trouble;
    QVERIFY(trouble.open());
    // FAKE_RSAPI_ERROR names a file whose text the fake reports as trouble; an empty file reports
    // none.
    qputenv("FAKE_RSAPI_ERROR", trouble.fileName().toLocal8Bit());
    // The recording library that also reports trouble.
    InterfaceLibrary library(qEnvironmentVariable("FERROLINK_FAKES_DIR").toStdString()
                             + "/firmata/libferrolink-firmata.so");
    BoxState box(library);
    QSignalSpy inputs(&box, &BoxState::inputsChanged);
    QSignalSpy troubles(&box, &BoxState::troubleChanged);

    trouble.write("board went away\n");
    trouble.flush();
    box.look();
    // While there is trouble, a look leaves the inputs and analog values unknown.
    QVERIFY(!box.inputs());
    QVERIFY(!box.analog(1));
    QCOMPARE(box.trouble(), QStringLiteral("board went away"));

    QVERIFY(trouble.resize(0));
    box.look();
    QCOMPARE(*box.inputs(), int16_t(5));
    QCOMPARE(*box.analog(2), int16_t(1002));
    // One inputsChanged, for 5. troubleChanged fires twice, once when the trouble is set and once
    // when it clears.
    QCOMPARE(inputs.count(), 1);
    QCOMPARE(troubles.count(), 2);
    QVERIFY(box.trouble().isEmpty());
    // Unset so that later tests see no trouble.
    qunsetenv("FAKE_RSAPI_ERROR");
}

void TestBoxState::watchersShareOneLookAtTheShortestInterval()
{
    InterfaceLibrary library;
    BoxState box(library);
    QObject slow;
    QObject fast;
    // The slow watcher alone would look once a minute. With the fast one, the shared look runs
    // every 10 ms, so three DIN calls come well within 5 s.
    box.watch(&slow, 60000);
    box.watch(&fast, 10);
    QTRY_VERIFY_WITH_TIMEOUT(m_calls.lines().count(QStringLiteral("DIN")) >= 3, 5000);
    box.unwatch(&fast);
    box.unwatch(&slow);
    const int seen = int(m_calls.lines().size());
    QTest::qWait(50);
    // With no watcher left, no library call is made in 50 ms.
    QCOMPARE(int(m_calls.lines().size()), seen); // no one watches: no look
}

QTEST_GUILESS_MAIN(TestBoxState)
#include "tst_boxstate.moc"
