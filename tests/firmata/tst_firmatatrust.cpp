// What users of real boards rely on, on emulated boards: a search leaves a
// port without a board as it found it, no write is lost to a port that
// cannot take it, no read says 0 without saying why, replies that make no
// sense are refused, and a board that hangs is noticed.
#include "emulatedboard.h"
#include "firmatadriver.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace ferrolink;
using namespace std::chrono_literals;

namespace {

// Short timings: 100 ms between attempts, a hang noticed after 500 ms.
const FirmataTiming Quick { 1000ms, 1000ms, 1000ms, 100ms, 500ms, 500ms };

std::unique_ptr<FirmataDriver> driverFor(const std::string &settings)
{
    auto driver = std::make_unique<FirmataDriver>();
    driver->setTiming(Quick);
    driver->setUp(settings);
    return driver;
}

const std::vector<int> UnoOutputs { 2, 3, 4, 7, 8, 9, 10, 11 };

int outputsOn(const EmulatedBoard &board)
{
    int value = 0;
    for (size_t bit = 0; bit < UnoOutputs.size(); ++bit)
        value |= board.level(UnoOutputs[bit]) ? 1 << bit : 0;
    return value;
}

// A serial device that is no board (a printer): a pseudo-terminal at
// 115200 baud with HUPCL, with input nobody has read yet.
class Printer
{
public:
    Printer(const std::string &link, const char *waiting)
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        grantpt(m_master);
        unlockpt(m_master);
        m_slave = ptsname(m_master);
        const int fd = ::open(m_slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings {};
        tcgetattr(fd, &settings);
        cfmakeraw(&settings);
        cfsetspeed(&settings, B115200);
        settings.c_cflag |= HUPCL;
        tcsetattr(fd, TCSANOW, &settings);
        tcgetattr(fd, &m_settings);
        ::close(fd);
        (void)!::write(m_master, waiting, strlen(waiting));
        (void)!symlink(m_slave.c_str(), link.c_str());
    }
    ~Printer() { ::close(m_master); }
    // What the port holds now, looked at without changing it.
    bool keptItsSettings() const
    {
        const int fd = ::open(m_slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios now {};
        tcgetattr(fd, &now);
        ::close(fd);
        return now.c_cflag == m_settings.c_cflag && now.c_iflag == m_settings.c_iflag
            && now.c_lflag == m_settings.c_lflag && cfgetospeed(&now) == B115200;
    }
    int waiting() const
    {
        const int fd = ::open(m_slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        int count = -1;
        ioctl(fd, FIONREAD, &count);
        ::close(fd);
        return count;
    }
    // Everything written to the printer so far.
    QByteArray written()
    {
        char bytes[256];
        ssize_t count;
        while ((count = ::read(m_master, bytes, sizeof bytes)) > 0)
            m_written.append(bytes, int(count));
        return m_written;
    }
    const std::string &slave() const { return m_slave; }

private:
    int m_master = -1;
    std::string m_slave;
    termios m_settings {};
    QByteArray m_written;
};

// An honest Uno's reply to the sysex query `id`, for lies made from it.
FirmataBytes unoReply(uint8_t id)
{
    EmulatedFirmware firmware(EmulatedFirmware::Kind::Uno);
    const uint8_t query[] = { 0xF0, id, 0xF7 };
    return firmware.receive(query, sizeof query);
}

} // namespace

class TestFirmataTrust : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir.isValid()); }
    void aSearchLeavesAPortWithoutABoardAsItWas();
    void noWriteIsLostToAPortThatStopsTakingBytes();
    void noZeroWithoutItsReasonThroughRestarts();
    void refusesRepliesThatMakeNoSense_data();
    void refusesRepliesThatMakeNoSense();
    void scalesReadingsByTheBoardsResolution();
    void aBoardThatHangsIsLostAndFoundAgain();
    void keepsThePortThroughARestartAndSaysTheLatestCause();

private:
    std::string link(const char *name) const
    {
        return dir.filePath(QLatin1String(name)).toStdString();
    }
    QTemporaryDir dir;
};

void TestFirmataTrust::aSearchLeavesAPortWithoutABoardAsItWas()
{
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("by-id")));
    Printer quiet(link("by-id/quiet"), "");
    Printer talking(link("by-id/talking"), "ok T:21.3\n");
    Printer held(link("by-id/held"), "");
    // This process holds `held` open, as a program that takes no lock does.
    const int holder = ::open(held.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    FirmataDriver driver;
    driver.setTiming({ 300ms, 1000ms, 300ms, 100ms, 500ms, 500ms });
    driver.setSearchPatterns({ { link("by-id/*") } });
    QCOMPARE(driver.findHard(0), 0);
    QTest::qWait(500); // several more searches

    // Asked once, and given back its settings.
    QCOMPARE(quiet.written(), QByteArray("\xF9"));
    QVERIFY(quiet.keptItsSettings());
    // Input waiting for another program, or a port another program has
    // open: left untouched.
    QCOMPARE(talking.waiting(), 10);
    QCOMPARE(talking.written(), QByteArray());
    QVERIFY(talking.keptItsSettings());
    QCOMPARE(held.written(), QByteArray());
    QVERIFY(held.keptItsSettings());

    // A board plugged in later is found; the others are not asked again.
    EmulatedBoard board(link("by-id/uno"), {});
    QTRY_VERIFY(driver.boardReady());
    QCOMPARE(quiet.written(), QByteArray("\xF9"));
    QCOMPARE(talking.written(), QByteArray());
    ::close(holder);
}

void TestFirmataTrust::noWriteIsLostToAPortThatStopsTakingBytes()
{
    EmulatedBoard board(link("board"), {});
    auto driver = driverFor(board.path());
    QCOMPARE(driver->dout(0), 0);
    board.freeze();
    // Writes until the port takes no more; each is queued, none refused.
    bool backlog = false;
    for (int i = 1; i < 300000 && !backlog; ++i) {
        if (driver->dout(int16_t(i & 0xff)) != 0)
            QFAIL(qPrintable(QString::fromStdString(driver->error())));
        backlog = driver->unsent() > 0;
    }
    QVERIFY(backlog);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(driver->dout(int16_t(i * 37 & 0xff)), 0);
    QCOMPARE(driver->dout(0x55), 0);
    QCOMPARE(driver->aout(1, 99), 0);
    board.thaw();
    // A read after writes comes once the port has taken them.
    driver->din();
    QCOMPARE(driver->unsent(), size_t(0));
    QTRY_COMPARE(outputsOn(board), 0x55);
    QTRY_COMPARE(board.pwm(5), 99);
    QCOMPARE(driver->error(), std::string());
}

void TestFirmataTrust::noZeroWithoutItsReasonThroughRestarts()
{
    EmulatedBoard board(link("board"), {});
    auto driver = driverFor(board.path());
    board.setInput(12, 1);
    board.setInput(13, 1);
    QTRY_COMPARE(driver->din(), 3);
    // Each restart is read through until the board is surely set up again
    // (its start takes 150 ms); a value other than 3 must come with a reason.
    int falseZeros = 0, troubled = 0;
    for (int reset = 0; reset < 6; ++reset) {
        board.pressReset();
        QElapsedTimer clock;
        clock.start();
        for (int reads = 0; reads < 3000000 && clock.elapsed() < 600; ++reads) {
            std::string why;
            const int value = driver->din(&why);
            falseZeros += value != 3 && why.empty() ? 1 : 0;
            troubled += why.empty() ? 0 : 1;
        }
        QTRY_COMPARE(driver->din(), 3);
    }
    QVERIFY(troubled > 0);
    QCOMPARE(falseZeros, 0);
}

void TestFirmataTrust::refusesRepliesThatMakeNoSense_data()
{
    QTest::addColumn<FirmataBytes>("capabilities");
    QTest::addColumn<FirmataBytes>("mapping");
    QTest::addColumn<QString>("problem");
    const FirmataBytes honest = unoReply(0x6B), mapping = unoReply(0x69);
    FirmataBytes noChannel = mapping;
    noChannel[2 + 14] = 0x7F; // pin 14 is analog, with no channel
    QTest::newRow("analog pin without a channel")
        << honest << noChannel << "marks pin 14 analog but gives it no analog channel";
    FirmataBytes farChannel = mapping;
    farChannel[2 + 14] = 20;
    QTest::newRow("channel 20") << honest << farChannel << "gives pin 14 the analog channel 20";
    FirmataBytes twice = mapping;
    twice[2 + 15] = 0;
    QTest::newRow("one channel, two pins")
        << honest << twice << "gives the analog channel 0 to pins 14 and 15";
    FirmataBytes manyPins { 0xF0, 0x6C };
    for (int pin = 0; pin < 130; ++pin)
        manyPins.insert(manyPins.end(), { 0x01, 0x01, 0x7F });
    manyPins.push_back(0xF7);
    QTest::newRow("130 pins") << manyPins << mapping << "reports more than 128 pins";
    FirmataBytes fine = honest;
    for (size_t i = 2; i + 1 < fine.size(); ++i) {
        if (fine[i] == 0x02 && fine[i + 1] == 10)
            fine[i + 1] = 17;
    }
    QTest::newRow("17 bits") << fine << mapping << "gives pin 14 a resolution of 17 bits";
}

void TestFirmataTrust::refusesRepliesThatMakeNoSense()
{
    QFETCH(FirmataBytes, capabilities);
    QFETCH(FirmataBytes, mapping);
    QFETCH(QString, problem);
    EmulatedBoard::Options options;
    options.capabilities = capabilities;
    options.mapping = mapping;
    EmulatedBoard board(link("board"), options);
    auto driver = driverFor(board.path());
    QCOMPARE(driver->findHard(0), 0);
    QCOMPARE(QString::fromStdString(driver->error()),
             QString::fromStdString("the board on " + board.path() + " makes no sense: it ")
                 + problem);
    // Nothing built from the lie went out: no system reset (FF), no report.
    for (const FirmataBytes &message : board.received())
        QVERIFY(message[0] != 0xFF && (message[0] & 0xF0) != 0xC0);
}

void TestFirmataTrust::scalesReadingsByTheBoardsResolution()
{
    FirmataBytes twelveBits = unoReply(0x6B);
    for (size_t i = 2; i + 1 < twelveBits.size(); ++i) {
        if (twelveBits[i] == 0x02 && twelveBits[i + 1] == 10)
            twelveBits[i + 1] = 12;
    }
    EmulatedBoard::Options options;
    options.capabilities = twelveBits;
    EmulatedBoard board(link("board"), options);
    board.setAnalog(0, 4095);
    board.setAnalog(1, 2048);
    auto driver = driverFor(board.path());
    QTRY_COMPARE(driver->ain(1), 255);
    QCOMPARE(driver->ain(2), 128);
}

void TestFirmataTrust::aBoardThatHangsIsLostAndFoundAgain()
{
    EmulatedBoard board(link("board"), {});
    auto driver = driverFor(board.path());
    QCOMPARE(driver->dout(0x21), 0);
    board.freeze(); // the USB chip lives, the firmware sends nothing
    const std::string hangs = "the board on " + board.path() + " stopped sending (it hangs)";
    QTRY_VERIFY(driver->error().rfind(hangs, 0) == 0);
    std::string why;
    QCOMPARE(driver->din(&why), 0);
    QVERIFY(!why.empty());
    QCOMPARE(driver->dout(0x12), -1); // kept for its return
    board.thaw();
    QTRY_VERIFY_WITH_TIMEOUT(driver->boardReady(), 8000);
    QTRY_COMPARE(outputsOn(board), 0x12);
    QCOMPARE(driver->error(), std::string());
}

void TestFirmataTrust::keepsThePortThroughARestartAndSaysTheLatestCause()
{
    EmulatedBoard board(link("board"), {});
    auto driver = driverFor(board.path());
    QCOMPARE(driver->dout(0x0F), 0);
    // While the board restarts and is set up again, no one else gets the port.
    board.pressReset();
    bool taken = false;
    QElapsedTimer clock;
    clock.start();
    for (int tries = 0; tries < 5000 && clock.elapsed() < 3000 && !taken; ++tries) {
        const int fd = ::open(board.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        taken = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            ::close(fd);
        QTest::qWait(2);
    }
    QVERIFY(!taken);
    QTRY_COMPARE(outputsOn(board), 0x0F);

    // Lost, then the port is held by another program: the error says so.
    board.unplug();
    QTRY_VERIFY(driver->error().find("went away") != std::string::npos);
    board.plugIn();
    const int other = ::open(board.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(other >= 0 && flock(other, LOCK_EX | LOCK_NB) == 0);
    QTRY_COMPARE(driver->error(),
                 board.path()
                     + " is in use by another program (a halvex holding it is reached with "
                       "ferrolink -s 127.0.0.1); trying again");
    ::close(other);
    QTRY_VERIFY(driver->boardReady());
    QTRY_COMPARE(outputsOn(board), 0x0F);
}

QTEST_GUILESS_MAIN(TestFirmataTrust)
#include "tst_firmatatrust.moc"
