// The command ferrolink on this PC: what reaches the interface library (the
// recording fake), the simulated interface it finds by default, and the
// failures it reports with their exit statuses.
#include "calllog.h"
#include "ferrolinkcommand.h"
#include "simulatedinterface.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One fake librsapi.so variant's folder, e.g. "recording" gives "$FERROLINK_FAKES_DIR/recording",
// for useLibraryFolder to put first on the search path.
QString fakeFolder(const char *variant)
{
    return qEnvironmentVariable("FERROLINK_FAKES_DIR") + u'/' + QLatin1String(variant);
}

} // namespace

class TestFerrolinkLocal : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void commandsReachTheLibraryClamped_data();
    void commandsReachTheLibraryClamped();
    void badArgumentsAreUsageErrorsAndSendNothing_data();
    void badArgumentsAreUsageErrorsAndSendNothing();
    void libraryFailuresNameTheirNumber_data();
    void libraryFailuresNameTheirNumber();
    void theInterfaceSettingChoosesAndReportsTrouble_data();
    void theInterfaceSettingChoosesAndReportsTrouble();
    void refusesASimulatedInterfaceOthersCanReach_data();
    void refusesASimulatedInterfaceOthersCanReach();
    void testWalksTheBitHalfASecondAStep();
    void watchPrintsALineForEachChange();
    void watchEndsInOrderOnCtrlC();
    void testEndsBySignalWithTheShellsStatus_data();
    void testEndsBySignalWithTheShellsStatus();
    void outputThatCannotBeWrittenFails();
    void helpVersionAndManPageAgree();

private:
    // The calls that reached the fake library, compared against lists like "DOUT 5"; emptied
    // before each test.
    CallLog m_log;
    // Opened under the same name as ferrolink's, because both take it from the same environment,
    // so values set here are what the child reads.
    ferrolink::SimulatedInterface m_interface;
};

// Runs before every test function and data row, so logged calls and interface values never carry
// over; reset also bumps the change count.
void TestFerrolinkLocal::init()
{
    m_log.clear();
    m_interface.reset();
}

// FAKE_RSAPI_DIN=42 makes DIN answer 42, shown with bits as 00101010. Values outside 0..255 reach
// DOUT and AOUT already clamped, e.g. 300 becomes 255. Channel 7 becomes 2 and channel 0 becomes
// 1. AIN receives -3 unchanged. "--" is needed before a negative number.
void TestFerrolinkLocal::commandsReachTheLibraryClamped_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("write") << QStringList { "write", "5" } << QStringList { "5" }
                           << QStringList { "DOUT 5" };
    QTest::newRow("write above 255")
        << QStringList { "write", "300" } << QStringList { "255" } << QStringList { "DOUT 255" };
    QTest::newRow("write below 0")
        << QStringList { "write", "--", "-5" } << QStringList { "0" } << QStringList { "DOUT 0" };
    QTest::newRow("write bits") << QStringList { "--bits", "write", "5" }
                                << QStringList { "5 00000101" } << QStringList { "DOUT 5" };
    QTest::newRow("read") << QStringList { "read" } << QStringList { "42" }
                          << QStringList { "DIN" };
    QTest::newRow("read bits") << QStringList { "read", "-b" } << QStringList { "42 00101010" }
                               << QStringList { "DIN" };
    QTest::newRow("analog") << QStringList { "analog", "1" } << QStringList { "1001" }
                            << QStringList { "AIN 1" };
    QTest::newRow("analog unclamped") << QStringList { "analog", "--", "-3" }
                                      << QStringList { "997" } << QStringList { "AIN -3" };
    QTest::newRow("analog-write clamped high")
        << QStringList { "analog-write", "7", "1000" } << QStringList { "2 255" }
        << QStringList { "AOUT 2 255" };
    QTest::newRow("analog-write clamped low")
        << QStringList { "analog-write", "--", "0", "-4" } << QStringList { "1 0" }
        << QStringList { "AOUT 1 0" };
    QTest::newRow("port opened first")
        << QStringList { "--port", "2", "write", "1" } << QStringList { "1" }
        << QStringList { "INITSIOS 2", "DOUT 1" };
}

// The exact call list also proves that nothing extra was sent, e.g. no INITSIOS unless --port was
// given.
void TestFerrolinkLocal::commandsReachTheLibraryClamped()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, printed);
    QFETCH(QStringList, calls);

    FerrolinkCommand command;
    command.useLibraryFolder(fakeFolder("recording"));
    command.setEnvironment("FAKE_RSAPI_DIN", "42");
    QVERIFY(command.run(arguments));
    QCOMPARE(command.exitStatus(), 0);
    QCOMPARE(command.lines(), printed);
    QCOMPARE(m_log.lines(), calls);
}

// "says" is a fragment that stderr must contain. 32768 is one past the 16-bit maximum 32767, and
// 99999999999 is far beyond it.
void TestFerrolinkLocal::badArgumentsAreUsageErrorsAndSendNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");

    QTest::newRow("no command") << QStringList {} << "no command";
    QTest::newRow("unknown command") << QStringList { "blink" } << "unknown command";
    QTest::newRow("unknown option") << QStringList { "--loud", "read" } << "loud";
    QTest::newRow("negative without --") << QStringList { "write", "-5" } << "after \"--\"";
    QTest::newRow("not a number") << QStringList { "write", "abc" } << "\"abc\"";
    QTest::newRow("too large") << QStringList { "write", "99999999999" } << "-32768 to 32767";
    QTest::newRow("beyond 16 bits") << QStringList { "write", "32768" } << "-32768 to 32767";
    QTest::newRow("hexadecimal") << QStringList { "write", "0x10" } << "\"0x10\"";
    QTest::newRow("fraction") << QStringList { "analog", "1.5" } << "CHANNEL";
    QTest::newRow("missing value") << QStringList { "write" } << "write VALUE";
    QTest::newRow("extra argument") << QStringList { "read", "5" } << "ferrolink [options] read";
    QTest::newRow("analog-write one")
        << QStringList { "analog-write", "1" } << "analog-write CHANNEL VALUE";
    QTest::newRow("zero timeout") << QStringList { "--timeout", "0", "read" } << "--timeout";
    QTest::newRow("bad timeout") << QStringList { "--timeout", "soon", "read" } << "\"soon\"";
    QTest::newRow("zero count") << QStringList { "--count", "0", "watch" } << "--count";
    QTest::newRow("count without watch") << QStringList { "--count", "3", "read" } << "watch";
    QTest::newRow("port with server")
        << QStringList { "-s", "127.0.0.1", "-p", "1", "read" } << "--port";
    QTest::newRow("bad port") << QStringList { "--port", "COM3", "read" } << "PORT";
    QTest::newRow("interface naming none")
        << QStringList { "-i", "arduino", "read" } << "--interface arduino: no such interface";
    QTest::newRow("interface with server")
        << QStringList { "-s", "127.0.0.1", "--interface", "firmata", "read" } << "--interface";
}

// A usage error is exit status 2, with a "ferrolink: " message that points to --help; no output
// and an empty log show the library was never called.
void TestFerrolinkLocal::badArgumentsAreUsageErrorsAndSendNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);

    FerrolinkCommand command;
    command.useLibraryFolder(fakeFolder("recording"));
    QVERIFY(command.run(arguments));
    const QString errors = command.errors();
    QCOMPARE(command.exitStatus(), 2);
    QVERIFY2(errors.startsWith("ferrolink: ") && errors.contains(says), qPrintable(errors));
    QVERIFY(errors.contains("--help"));
    QCOMPARE(command.lines(), QStringList());
    QCOMPARE(m_log.lines(), QStringList());
}

// Each variant folder holds a broken librsapi.so; "says" is the error number stderr must name.
void TestFerrolinkLocal::libraryFailuresNameTheirNumber_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("says");

    QTest::newRow("not a library") << "garbage"
                                   << "Error 48: ";
    QTest::newRow("lacks DIN") << "nodin"
                               << "Error 453: ";
}

void TestFerrolinkLocal::libraryFailuresNameTheirNumber()
{
    QFETCH(QString, variant);
    QFETCH(QString, says);

    FerrolinkCommand command;
    command.useLibraryFolder(fakeFolder(qPrintable(variant)));
    QVERIFY(command.run({ "read" }));
    const QString errors = command.errors();
    // Library failures exit with status 6, not the usage status 2.
    QCOMPARE(command.exitStatus(), 6);
    QVERIFY2(errors.contains("librsapi.so") && errors.contains(says), qPrintable(errors));
    QCOMPARE(command.lines(), QStringList());
}

// An empty variable is still set, only to an empty value. In "--interface wins", -i firmata
// overrides "arduino", which on its own is an error, as the last row shows, and setup gets empty
// settings. In "trouble after a write", DOUT still reaches the library before the trouble turns
// into status 6.
void TestFerrolinkLocal::theInterfaceSettingChoosesAndReportsTrouble_data()
{
    QTest::addColumn<QString>("variable"); // FERROLINK_INTERFACE
    QTest::addColumn<QString>("trouble"); // what the library's RSAPI_ERROR says
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says"); // stdout with status 0, else stderr
    QTest::addColumn<QStringList>("calls");

    const QString denied = "permission denied: /dev/ttyACM0 (add yourself to the group dialout)";
    QTest::newRow("the variable") << "firmata:/dev/ttyACM0"
                                  << "" << QStringList { "read" } << 0 << "42"
                                  << QStringList { "RSAPI_SETUP /dev/ttyACM0", "DIN" };
    QTest::newRow("--interface wins") << "arduino"
                                      << "" << QStringList { "-i", "firmata", "read" } << 0 << "42"
                                      << QStringList { "RSAPI_SETUP ", "DIN" };
    QTest::newRow("trouble after a write")
        << "" << denied << QStringList { "--interface", "firmata:/dev/ttyACM0", "write", "5" } << 6
        << "libferrolink-firmata.so: " + denied
        << QStringList { "RSAPI_SETUP /dev/ttyACM0", "DOUT 5" };
    QTest::newRow("settings refused")
        << ""
        << "" << QStringList { "-i", "firmata:refuse", "read" } << 6
        << "Error 52: libferrolink-firmata.so: settings refused: refuse"
        << QStringList { "RSAPI_SETUP refuse" };
    QTest::newRow("the variable naming none")
        << "arduino"
        << "" << QStringList { "read" } << 6
        << "Error 52: FERROLINK_INTERFACE=arduino: no such interface" << QStringList {};
}

// Trouble the library reports is never a silent success.
void TestFerrolinkLocal::theInterfaceSettingChoosesAndReportsTrouble()
{
    QFETCH(QString, variable);
    QFETCH(QString, trouble);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(QStringList, calls);

    // The trouble text goes into a file named by FAKE_RSAPI_ERROR. flush() makes the bytes reach
    // the file while it stays open for the child to read; an empty file means no trouble.
    QTemporaryFile troubleFile;
    QVERIFY(troubleFile.open());
    troubleFile.write(trouble.toUtf8());
    troubleFile.flush();
    FerrolinkCommand command;
    command.useLibraryFolder(fakeFolder("firmata"));
    command.setEnvironment("FERROLINK_INTERFACE", variable);
    command.setEnvironment("FAKE_RSAPI_ERROR", troubleFile.fileName());
    command.setEnvironment("FAKE_RSAPI_DIN", "42");
    QVERIFY(command.run(arguments));
    QCOMPARE(command.exitStatus(), status);
    // With status 0 "says" is the whole stdout; otherwise it is a part of stderr and stdout must
    // stay empty.
    if (status == 0) {
        QCOMPARE(command.lines(), QStringList({ says }));
    } else {
        const QString errors = command.errors();
        QVERIFY2(errors.startsWith("ferrolink: ") && errors.contains(says), qPrintable(errors));
        QCOMPARE(command.lines(), QStringList());
    }
    QCOMPARE(m_log.lines(), calls);
}

void TestFerrolinkLocal::refusesASimulatedInterfaceOthersCanReach_data()
{
    QTest::addColumn<bool>("othersOwnIt"); // else: open to others
    QTest::addColumn<QString>("says");

    // uid 65534 is the owner that the test gives the segment in the second row.
    QTest::newRow("open to others") << false << "mode 0666";
    QTest::newRow("another user's") << true << "belongs to another user (uid 65534)";
}

// Another user's segment, or one open to others, is neither read nor
// written, and the command says why.
void TestFerrolinkLocal::refusesASimulatedInterfaceOthersCanReach()
{
    QFETCH(bool, othersOwnIt);
    QFETCH(QString, says);
    // Giving a file to another uid with fchown needs root, so that row is skipped for others.
    if (othersOwnIt && geteuid() != 0)
        QSKIP("only root can give a segment to another user");

    // The pid in the name keeps parallel runs apart, and O_EXCL makes the test fail rather than
    // reuse an existing segment.
    const QByteArray name = "/ferrolink-test-open-" + QByteArray::number(getpid());
    const int fd = shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    QVERIFY(fd >= 0);
    // The guard unlinks the segment on every way out of the function, including a failed QVERIFY.
    const auto unlink = qScopeGuard([&] { shm_unlink(name.constData()); });
    // 64 known bytes, read back at the end to show the segment was neither written nor resized.
    const QByteArray marks(64, '\x5a');
    // fchmod is not subject to the umask, so the mode becomes exactly 0666, the text the first row
    // expects.
    const bool prepared = (othersOwnIt ? fchown(fd, 65534, 65534) : fchmod(fd, 0666)) == 0
        && write(fd, marks.constData(), size_t(marks.size())) == marks.size();
    close(fd);
    QVERIFY(prepared);

    FerrolinkCommand command;
    // No library folder is set, so ferrolink uses its default simulated interface, pointed at this
    // segment by name.
    command.setEnvironment("FERROLINK_INTERFACE_NAME", QString::fromLatin1(name));
    QVERIFY(command.run({ "write", "5" }));
    QCOMPARE(command.exitStatus(), 6);
    const QString errors = command.errors();
    QVERIFY2(errors.contains(name) && errors.contains(says), qPrintable(errors));

    // POSIX shared memory shows up under /dev/shm on Linux, so reading it there gives the raw
    // segment bytes.
    QFile segment(QStringLiteral("/dev/shm") + QString::fromLatin1(name));
    QVERIFY(segment.open(QIODevice::ReadOnly));
    QCOMPARE(segment.readAll(), marks);
}

void TestFerrolinkLocal::testWalksTheBitHalfASecondAStep()
{
    FerrolinkCommand command;
    command.useLibraryFolder(fakeFolder("recording"));
    // The 15 s limit leaves room for all eight steps of the walk.
    QVERIFY(command.run({ "test" }, 15000));
    QCOMPARE(command.exitStatus(), 0);
    const QList<int> walk = { 1, 2, 4, 8, 16, 32, 64, 128 };
    // Each DOUT argument in call order, expected as one bit walking from 1 up to 128.
    QCOMPARE(m_log.arguments("DOUT"), walk);
    QStringList printed;
    for (int value : walk)
        printed << QString::number(value);
    QCOMPARE(command.lines(), printed);
}

// The simulated interface found by default, shared with this test.
void TestFerrolinkLocal::watchPrintsALineForEachChange()
{
    // Set before the start, so the first line already shows them.
    m_interface.setInputs(5);
    m_interface.setAnalogInput(1, 10);
    FerrolinkCommand command;
    command.start({ "watch", "--count", "3" });
    // Each change waits for the line before it, so every line reflects exactly one change. Lines
    // read inputs, analog 1, analog 2; --count 3 ends the command after the third line.
    QVERIFY(command.waitForLines(1));
    m_interface.setInputs(7);
    QVERIFY(command.waitForLines(2));
    m_interface.setAnalogInput(2, 200);
    QVERIFY(command.waitForEnd());
    QCOMPARE(command.exitStatus(), 0);
    QCOMPARE(command.lines(), QStringList({ "5 10 0", "7 10 0", "7 10 200" }));
}

void TestFerrolinkLocal::watchEndsInOrderOnCtrlC()
{
    m_interface.setInputs(3);
    FerrolinkCommand command;
    command.start({ "--bits", "watch" });
    QVERIFY(command.waitForLines(1));
    // SIGINT after the first line must still end the command with status 0 and print nothing more.
    command.signal(SIGINT);
    QVERIFY(command.waitForEnd());
    QCOMPARE(command.exitStatus(), 0);
    QCOMPARE(command.lines(), QStringList({ "3 00000011 0 0" }));
}

void TestFerrolinkLocal::testEndsBySignalWithTheShellsStatus_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("status");
    // The shell convention of 128 plus the signal number: SIGINT 2 gives 130 and SIGTERM 15 gives
    // 143.
    QTest::newRow("Ctrl+C") << SIGINT << 130;
    QTest::newRow("SIGTERM") << SIGTERM << 143;
}

// The walk stops after the step it is in, as a shell reports a program
// that a signal ended.
void TestFerrolinkLocal::testEndsBySignalWithTheShellsStatus()
{
    QFETCH(int, signalNumber);
    QFETCH(int, status);
    FerrolinkCommand command;
    command.useLibraryFolder(fakeFolder("recording"));
    command.start({ "test" });
    // Two lines mean at least two steps were taken before the signal, and fewer than eight DOUTs
    // show the walk stopped early.
    QVERIFY(command.waitForLines(2));
    command.signal(signalNumber);
    QVERIFY(command.waitForEnd());
    QCOMPARE(command.exitStatus(), status);
    const QList<int> written = m_log.arguments("DOUT");
    QVERIFY(written.size() >= 2 && written.size() < 8);
    // Every step written to the library was also printed, including the one under way when the
    // signal came.
    QCOMPARE(command.lines().size(), written.size());
}

void TestFerrolinkLocal::outputThatCannotBeWrittenFails()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("this system has no /dev/full");
    FerrolinkCommand command;
    command.useLibraryFolder(fakeFolder("recording"));
    // Every write to /dev/full fails, so printing the value must fail with status 1.
    command.setOutputFile(QStringLiteral("/dev/full"));
    QVERIFY(command.run({ "read" }));
    QCOMPARE(command.exitStatus(), 1);
    QVERIFY2(command.errors().contains(QLatin1String("write error")), qPrintable(command.errors()));
}

void TestFerrolinkLocal::helpVersionAndManPageAgree()
{
    FerrolinkCommand help;
    QVERIFY(help.run({ "--help" }));
    QCOMPARE(help.exitStatus(), 0);
    const QString text = help.lines().join(u'\n');

    FerrolinkCommand version;
    QVERIFY(version.run({ "--version" }));
    QCOMPARE(version.exitStatus(), 0);
    // A compile-time literal join, e.g. "ferrolink " "1.2" gives "ferrolink 1.2".
    QCOMPARE(version.lines(), QStringList({ "ferrolink " FERROLINK_VERSION }));

    QFile page(QStringLiteral(FERROLINK_MAN_PAGE));
    QVERIFY(page.open(QIODevice::ReadOnly));
    // Backslashes are removed so that escaped hyphens in the page, "\-\-port", compare as
    // "--port".
    const QString manual = QString::fromUtf8(page.readAll()).remove(u'\\');

    // Every command, option and exit status of --help is in the man page.
    QStringList words = { "write", "read", "analog", "analog-write", "test", "watch" };
    // Picks up each long option that --help mentions, e.g. "--timeout".
    const QRegularExpression option(QStringLiteral("(--[a-z]+)"));
    for (auto match = option.globalMatch(text); match.hasNext();)
        words << match.next().captured(1);
    // Exit statuses are the --help lines that start with two spaces and a number. Each becomes the
    // man-page form ".B N" plus newline; for the --help check that is trimmed back to N, e.g. "  2
    // ..." gives ".B 2" with a newline in the page and "2" in --help.
    const QRegularExpression status(QStringLiteral("^  (\\d+) "),
                                    QRegularExpression::MultilineOption);
    int statuses = 0;
    for (auto match = status.globalMatch(text); match.hasNext(); ++statuses)
        words << QStringLiteral(".B ") + match.next().captured(1) + u'\n';
    QCOMPARE(statuses, 8);
    for (const QString &word : std::as_const(words)) {
        QVERIFY2(text.contains(word.trimmed().remove(".B ")), qPrintable(word));
        QVERIFY2(manual.contains(word), qPrintable(word));
    }
}

// A QCoreApplication without a GUI, whose event loop the waits in FerrolinkCommand rely on.
QTEST_GUILESS_MAIN(TestFerrolinkLocal)
#include "tst_ferrolinklocal.moc"
