// The Firmata driver on an emulated board: each function on each board's
// map, the settings, set-up without disturbing a running board, the board
// going away and coming back, and the failures a person is told about.
#include "emulatedboard.h"
#include "firmatadriver.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ferrolink;
using namespace std::chrono_literals;
using Kind = EmulatedFirmware::Kind;

Q_DECLARE_METATYPE(Kind)

namespace {

// Short timings; the version is asked for seldom, so that a board that
// resets is found by its own start report.
FirmataTiming testTiming()
{
    return { 2000ms, 1000ms, 1000ms, 100ms };
}

std::unique_ptr<FirmataDriver> driverFor(const std::string &settings)
{
    auto driver = std::make_unique<FirmataDriver>();
    driver->setTiming(testTiming());
    driver->setUp(settings);
    return driver;
}

// The output byte the board's pins show, read through `pins` (bit 0 first).
int outputsOn(const EmulatedBoard &board, const std::vector<int> &pins)
{
    int value = 0;
    for (size_t bit = 0; bit < pins.size(); ++bit)
        value |= board.level(pins[bit]) ? 1 << bit : 0;
    return value;
}

// The output pins of the Uno's map, bit 0 first.
const std::vector<int> UnoOutputs { 2, 3, 4, 7, 8, 9, 10, 11 };

// A program that writes `outputs` and PWM `value` on analog output
// `channel` and ends, leaving them on the board; false if the PWM value
// did not arrive.
bool leftByAnEarlierProgram(const EmulatedBoard &board, int outputs, int channel, int value)
{
    auto earlier = driverFor(board.path());
    earlier->dout(int16_t(outputs));
    earlier->aout(int16_t(channel), int16_t(value));
    const int pin = channel == 1 ? 5 : 6;
    return QTest::qWaitFor([&] { return board.pwm(pin) == value; }, 5000);
}

int countOf(const std::vector<FirmataBytes> &messages, uint8_t command, uint8_t mask = 0xF0)
{
    return int(std::count_if(messages.begin(), messages.end(),
                             [&](const FirmataBytes &m) { return (m[0] & mask) == command; }));
}

} // namespace

class TestFirmataDriver : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir.isValid()); }
    void eachFunctionOnEachBoard_data();
    void eachFunctionOnEachBoard();
    void writesOneMessagePerChangedPort();
    void settingsChangeTheMapAndThePullups();
    void refusesBadSettingsAndABoardLackingAPin();
    void aSecondOpenLeavesTheBoardAsItWas();
    void putsTheOutputsBackWhenTheBoardReturns();
    void setsUpARestartedBoardAgain();
    void keepsTheOutputsItFoundThroughAReset();
    void refusesASecondOpener();
    void failsWithinItsBoundOnASilentDevice();
    void findsABoardAndNamesMissingDevices();
    void staysClosedAfterCloseCom();

private:
    std::string link(const char *name = "board") const
    {
        return dir.filePath(QLatin1String(name)).toStdString();
    }
    QTemporaryDir dir;
};

void TestFirmataDriver::eachFunctionOnEachBoard_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<std::vector<int>>("outputs");
    QTest::addColumn<std::vector<int>>("inputs"); // -1: the bit has no pin
    QTest::addColumn<std::vector<int>>("channels");
    QTest::addColumn<std::vector<int>>("pwm");
    QTest::newRow("Uno") << Kind::Uno << std::vector { 2, 3, 4, 7, 8, 9, 10, 11 }
                         << std::vector { 12, 13, 16, 17, 18, 19, -1, -1 } << std::vector { 0, 1 }
                         << std::vector { 5, 6 };
    QTest::newRow("Nano") << Kind::Nano << std::vector { 2, 3, 4, 7, 8, 9, 10, 11 }
                          << std::vector { 12, 13, 16, 17, 18, 19, 14, 15 } << std::vector { 6, 7 }
                          << std::vector { 5, 6 };
    QTest::newRow("Mega") << Kind::Mega << std::vector { 22, 23, 24, 25, 26, 27, 28, 29 }
                          << std::vector { 30, 31, 32, 33, 34, 35, 36, 37 } << std::vector { 0, 1 }
                          << std::vector { 5, 6 };
}

void TestFirmataDriver::eachFunctionOnEachBoard()
{
    QFETCH(Kind, kind);
    QFETCH(std::vector<int>, outputs);
    QFETCH(std::vector<int>, inputs);
    QFETCH(std::vector<int>, channels);
    QFETCH(std::vector<int>, pwm);
    EmulatedBoard board(link(), { kind });
    board.setAnalog(channels[0], 1023);
    board.setAnalog(channels[1], 514);
    auto driver = driverFor(board.path());

    // The first call opens the port and waits for the board.
    QCOMPARE(driver->dout(165), 0);
    QCOMPARE(driver->error(), std::string());
    QTRY_COMPARE(outputsOn(board, outputs), 165);
    driver->dout(0x1A5); // the low 8 bits
    QTRY_COMPARE(outputsOn(board, outputs), 0xA5);

    for (int bit = 0; bit < 8; ++bit) {
        if (inputs[size_t(bit)] >= 0)
            board.setInput(inputs[size_t(bit)], bit % 2);
    }
    const int expected = kind == Kind::Uno ? 0x2A : 0xAA; // the Uno has no bits 6, 7
    QTRY_COMPARE(driver->din(), expected);

    QTRY_COMPARE(driver->ain(1), 255);
    QCOMPARE(driver->ain(2), 128);
    QCOMPARE(driver->ain(3), 0);
    QCOMPARE(driver->ain(0), 0);

    driver->aout(1, 300);
    driver->aout(2, 77);
    QTRY_COMPARE(board.pwm(pwm[0]), 255);
    QTRY_COMPARE(board.pwm(pwm[1]), 77);
    driver->aout(2, -4);
    QTRY_COMPARE(board.pwm(pwm[1]), 0);
}

void TestFirmataDriver::writesOneMessagePerChangedPort()
{
    EmulatedBoard board(link(), {});
    auto driver = driverFor(board.path());
    driver->dout(0);
    board.clearReceived();
    driver->dout(0x01); // D2: port 0
    driver->dout(0x11); // D8 joins: port 1 only
    driver->dout(0xF1); // D9..D11: port 1 again
    driver->dout(0xF1); // nothing changes
    driver->dout(0x0E); // both ports
    QTRY_COMPARE(outputsOn(board, UnoOutputs), 0x0E);
    QCOMPARE(countOf(board.received(), 0x90), 5);
}

void TestFirmataDriver::settingsChangeTheMapAndThePullups()
{
    EmulatedBoard board(link(), {});
    auto driver = driverFor(board.path() + "?pullup=1&invert=1&out=A0,-,D13&in=D2,-,D3&ain=A5");
    driver->dout(0x05);
    QTRY_VERIFY(board.level(14) && board.level(13));
    QVERIFY(!board.level(2));
    QCOMPARE(board.mode(2), 0x0B);
    // Released inputs read high through the pull-ups, inverted to 0.
    QCOMPARE(driver->din(), 0);
    board.setInput(3, 0);
    QTRY_COMPARE(driver->din(), 0x04);
    board.setAnalog(5, 400);
    QTRY_COMPARE(driver->ain(1), 100);
    QCOMPARE(driver->ain(2), 0);
}

void TestFirmataDriver::refusesBadSettingsAndABoardLackingAPin()
{
    const std::pair<const char *, const char *> bad[] = {
        { "/dev/x?pullup=2", "the setting pullup takes 0 or 1, not \"2\"" },
        { "?colour=red", "unknown setting \"colour\" (known: pullup, invert, out, in, ain, pwm)" },
        { "?ain=A0,A1,A2", "cannot read the pins ain=A0,A1,A2" },
    };
    for (const auto &[settings, message] : bad) {
        FirmataDriver driver;
        QVERIFY(!driver.setUp(settings));
        QCOMPARE(driver.error(), std::string(message));
        QCOMPARE(driver.findHard(0), 0);
    }

    EmulatedBoard board(link(), {});
    auto driver = driverFor(board.path() + "?out=D2,D22");
    QCOMPARE(driver->findHard(0), 0);
    QCOMPARE(driver->error(),
             "the board on " + board.path()
                 + ", an Uno (20 pins), has no pin D22 for output bit 1");
    QCOMPARE(driver->din(), 0);
}

void TestFirmataDriver::aSecondOpenLeavesTheBoardAsItWas()
{
    EmulatedBoard board(link(), {});
    QVERIFY(leftByAnEarlierProgram(board, 0x5A, 1, 100));
    const int resets = board.resets();
    board.clearReceived();

    auto second = driverFor(board.path());
    QCOMPARE(second->findHard(0), 1);
    QCOMPARE(board.resets(), resets);
    QCOMPARE(outputsOn(board, UnoOutputs), 0x5A);
    QCOMPARE(board.pwm(5), 100);
    // Set-up wrote no output and selected no mode: all were right already.
    const auto received = board.received();
    QCOMPARE(countOf(received, 0x90) + countOf(received, 0xE0), 0);
    QCOMPARE(countOf(received, 0xF4, 0xFF), 0);
    second->dout(0x5B);
    QTRY_COMPARE(outputsOn(board, UnoOutputs), 0x5B);
    QCOMPARE(board.pwm(5), 100);
}

void TestFirmataDriver::putsTheOutputsBackWhenTheBoardReturns()
{
    EmulatedBoard board(link(), {});
    auto driver = driverFor(board.path());
    driver->dout(0x81);
    driver->aout(2, 50);
    board.unplug();
    QTRY_COMPARE(driver->error(), "the board on " + board.path() + " went away; trying again");
    QCOMPARE(driver->din(), 0);
    driver->dout(0x42); // kept for the board's return
    board.plugIn();
    // Nobody calls: the driver's own thread finds the board again.
    QTRY_VERIFY(driver->boardReady());
    QTRY_COMPARE(outputsOn(board, UnoOutputs), 0x42);
    QCOMPARE(board.pwm(6), 50);
    QCOMPARE(driver->error(), std::string());
}

// A reset with the port open: nothing hangs up, the board only says it has
// started; until it is set up again its pins are off and it reports nothing.
void TestFirmataDriver::setsUpARestartedBoardAgain()
{
    EmulatedBoard board(link(), {});
    auto driver = driverFor(board.path());
    driver->dout(0x81);
    driver->aout(1, 70);
    board.setInput(12, 1);
    QTRY_COMPARE(driver->din(), 1);
    const int resets = board.resets();
    board.pressReset();
    QCOMPARE(board.resets(), resets + 1);
    QCOMPARE(outputsOn(board, UnoOutputs), 0);
    // Nobody calls: the driver's own thread notices and sets it up again.
    QTRY_COMPARE_WITH_TIMEOUT(outputsOn(board, UnoOutputs), 0x81, 8000);
    QCOMPARE(board.pwm(5), 70);
    QCOMPARE(board.resets(), resets + 1); // set up again without a reset of its own
    board.setInput(12, 0);
    QTRY_COMPARE(driver->din(), 0);
    board.setInput(12, 1);
    QTRY_COMPARE(driver->din(), 1);
    QCOMPARE(driver->error(), std::string());
}

// A server started after a command wrote the outputs writes none itself;
// the outputs it found still come back after the board restarted.
void TestFirmataDriver::keepsTheOutputsItFoundThroughAReset()
{
    EmulatedBoard board(link(), {});
    QVERIFY(leftByAnEarlierProgram(board, 0xA5, 2, 33));
    auto server = driverFor(board.path());
    QCOMPARE(server->findHard(0), 1);
    board.pressReset();
    QCOMPARE(outputsOn(board, UnoOutputs), 0);
    QTRY_COMPARE_WITH_TIMEOUT(outputsOn(board, UnoOutputs), 0xA5, 8000);
    QCOMPARE(board.pwm(6), 33);
    QCOMPARE(board.pwm(5), 0);
}

void TestFirmataDriver::refusesASecondOpener()
{
    EmulatedBoard board(link(), {});
    auto first = driverFor(board.path());
    QCOMPARE(first->findHard(0), 1);
    const int resets = board.resets();
    auto second = driverFor(board.path());
    QCOMPARE(second->initSios(1), -1);
    QCOMPARE(second->error(),
             board.path()
                 + " is in use by another program (a halvex holding it is "
                   "reached with ferrolink -s 127.0.0.1)");
    QCOMPARE(board.resets(), resets);
    first->dout(3);
    QTRY_COMPARE(outputsOn(board, { 2, 3 }), 3);
}

void TestFirmataDriver::failsWithinItsBoundOnASilentDevice()
{
    // The open's bound is 400 + 400 ms: for one port, and for a search
    // among several silent ones (tried one after another they would take
    // 4 x 400 ms), which still finds a board behind them.
    const FirmataTiming timing { 400ms, 100ms, 400ms, 100ms };
    const qint64 bound = timing.openBound().count() + 700; // the rest: a loaded machine
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("by-id")));
    const EmulatedBoard::Options silent { Kind::Uno, 150ms, true, true };
    std::vector<std::unique_ptr<EmulatedBoard>> silentBoards;
    for (const char *name : { "by-id/a", "by-id/b", "by-id/c", "by-id/d" })
        silentBoards.push_back(std::make_unique<EmulatedBoard>(link(name), silent));
    const auto open = [&](const std::string &settings, int expected, const std::string &error) {
        FirmataDriver driver;
        driver.setTiming(timing);
        driver.setUp(settings);
        driver.setSearchPatterns({ { link("by-id/*") } });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(driver.findHard(0), expected);
        QVERIFY2(clock.elapsed() < bound, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(driver.error(), error);
    };
    const std::string silence = "no Firmata board answers on ";
    open(link("by-id/a"), 0, silence + link("by-id/a"));
    if (QTest::currentTestFailed())
        return;
    open("", 0,
         silence + link("by-id/a") + "; " + silence + link("by-id/b") + "; " + silence
             + link("by-id/c") + "; " + silence + link("by-id/d"));
    if (QTest::currentTestFailed())
        return;
    EmulatedBoard board(link("by-id/e"), {});
    open("", 1, "");
}

void TestFirmataDriver::findsABoardAndNamesMissingDevices()
{
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("by-id")));
    FirmataDriver missing;
    missing.setUp(link("by-id/none"));
    QCOMPARE(missing.initSios(0), -1);
    QCOMPARE(missing.error(), "no such device: " + link("by-id/none"));

    FirmataDriver none;
    none.setSearchPatterns({ { link("by-id/*") } });
    QCOMPARE(none.findHard(0), 0);
    QVERIFY(none.error().rfind("no Firmata board found", 0) == 0);

    EmulatedBoard board(link("by-id/usb-board"), {});
    auto found = driverFor("");
    found->setSearchPatterns({ { link("by-id/*") }, { "/nonexistent*" } });
    QCOMPARE(found->findHard(0), 1);
    found->dout(1);
    QTRY_VERIFY(board.level(2));
}

void TestFirmataDriver::staysClosedAfterCloseCom()
{
    EmulatedBoard board(link(), {});
    auto driver = driverFor(board.path());
    driver->dout(1);
    QCOMPARE(driver->closeCom(), 0);
    QTRY_VERIFY(!board.hostOpen());
    QCOMPARE(driver->din(), 0);
    QCOMPARE(driver->dout(2), -1);
    QVERIFY(!board.hostOpen());
    QCOMPARE(driver->initSios(1), 0);
    QTRY_VERIFY(board.level(3)); // what was written while closed goes out on the open
}

QTEST_GUILESS_MAIN(TestFirmataDriver)
#include "tst_firmatadriver.moc"
