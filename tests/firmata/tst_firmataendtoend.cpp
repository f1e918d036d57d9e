// A host with the real Sorvel drives an emulated Firmata board through the
// real halvex on 127.0.0.1:2001, started with --interface firmata:DEVICE.
#include "emulatedboard.h"
#include "halvexprocess.h"
#include "messageboxcloser.h"

#include <sorvel.h>

#include <QTemporaryDir>
#include <QTest>

using namespace ferrolink;

class TestFirmataEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void aHostReachesTheBoardsPinsThroughHalvex();

private:
    MessageBoxCloser m_boxes;
};

void TestFirmataEndToEnd::aHostReachesTheBoardsPinsThroughHalvex()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    EmulatedBoard board(dir.filePath(QStringLiteral("board")).toStdString(), {});
    HalvexProcess halvex;
    halvex.setArguments(
        { QStringLiteral("--interface"), QString::fromStdString("firmata:" + board.path()) });
    QVERIFY2(halvex.startAndWaitUntilListening(), halvex.errors().constData());
    QVERIFY(board.hostOpen());

    Sorvel control;
    control.IP(QStringLiteral("127.0.0.1"));
    qint16 value = 165;
    control.Ausgabe(value);
    // 165 = bits 0, 2, 5, 7: D2, D4, D9, D11 on an Uno.
    const int outputs[] = { 2, 3, 4, 7, 8, 9, 10, 11 };
    const auto shown = [&] {
        int byte = 0;
        for (int bit = 0; bit < 8; ++bit)
            byte |= board.level(outputs[bit]) ? 1 << bit : 0;
        return byte;
    };
    QTRY_COMPARE(shown(), 165);

    board.setInput(12, 1); // input bit 0
    board.setInput(17, 1); // A3: input bit 3
    QTRY_COMPARE(control.Eingabe(), qint16(9));
    QVERIFY2(m_boxes.texts().isEmpty(), qPrintable(m_boxes.texts().join(u'\n')));
    control.simuliert();
}

QTEST_MAIN(TestFirmataEndToEnd)
#include "tst_firmataendtoend.moc"
