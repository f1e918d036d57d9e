// The programs' command lines, and halvex run with --allow or --interface as
// a service manager runs it: offscreen, its log on stderr, ended by SIGTERM.
#include "calllog.h"
#include "halvexclient.h"
#include "halvexprocess.h"
#include "plainconnection.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>

namespace {

// Bound for things expected promptly: a log line after a request or a signal, a process ending by
// itself, a client being closed.
constexpr int Wait = 3000; // ms
// Used only for the first "listening on port 2001" line, which halvex writes once its watchdog
// finds it silent, so it needs far longer than Wait.
constexpr int UntilListening = 17000; // ms: the watchdog's 15 s and some slack

} // namespace

// Each test runs a separate process, halvex or ferrolink-panel, and judges it only from outside:
// its exit status, its stderr, what a client receives and the interface calls the CallLog
// recorded.
class TestHalvexCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row.
    void init();

    void answersHelpVersionAndUsageErrors_data();
    void answersHelpVersionAndUsageErrors();
    void refusesAClientOutsideTheAllowedNetworks();
    void servesAnAllowedClientAndLogsItsSession();
    void logsWhatTheInterfaceLibrarySays();
    void endsOnABadInterfaceSetting_data();
    void endsOnABadInterfaceSetting();

private:
    // The log's lines, which start with a time stamp, without it (Qt's own
    // warnings have none).
    static QStringList logLines(const QByteArray &errors);
    // True only if SIGTERM makes halvex log "ending" and exit by itself with status 0, each within
    // Wait.
    static bool end(HalvexProcess &halvex);

    // The expectations compare m_log.lines() with call lines such as "FINDHARD 0", so init clears
    // it to keep one row's calls out of the next row's comparison.
    CallLog m_log;
    // Qt warns on stderr of a program that has no runtime folder.
    QTemporaryDir m_runtime;
};

void TestHalvexCommandLine::init()
{
    // Clears the call log before every row.
    m_log.clear();
}

void TestHalvexCommandLine::answersHelpVersionAndUsageErrors_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // 0 for help and version, 2 for every usage error.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output"); // stdout for status 0, else stderr
    // Comes from the build, so the expected version line is the program's name, a space, this
    // value and a newline.
    const QString version = QStringLiteral(FERROLINK_VERSION);
    // Every error row must end in a hint like this one, because the test function also checks that
    // stderr ends with " --help'.\n".
    const QString hint = "Try 'halvex --help'.\n";

    // Only a fragment of the help text is checked.
    QTest::newRow("halvex --help")
        << "halvex" << QStringList { "--help" } << 0 << "--allow <network>";
    QTest::newRow("halvex --version")
        << "halvex" << QStringList { "--version" } << 0 << "halvex " + version + "\n";
    // "-platform offscreen" is taken by Qt before halvex reads its own options, so "--version" is
    // still answered with status 0.
    QTest::newRow("Qt's own option stays Qt's")
        << "halvex" << QStringList { "-platform", "offscreen", "--version" } << 0
        << "halvex " + version + "\n";
    QTest::newRow("unknown option")
        << "halvex" << QStringList { "--bogus" } << 2 << "halvex: Unknown option 'bogus'. " + hint;
    QTest::newRow("argument") << "halvex" << QStringList { "now" } << 2
                              << "halvex: Unexpected argument 'now'. " + hint;
    // A fragment; the test still requires the message to end with the hint and to take one line.
    QTest::newRow("--allow without a network")
        << "halvex" << QStringList { "--allow" } << 2 << "Missing value after '--allow'";
    // The first --allow is valid and the second is not, so the message must name the value that
    // failed, not the first one.
    QTest::newRow("--allow with a host name")
        << "halvex" << QStringList { "--allow", "127.0.0.1", "--allow", "localhost" } << 2
        << "halvex: --allow localhost: not an address or a network. " + hint;
    QTest::newRow("--allow with host bits") << "halvex" << QStringList { "--allow", "127.0.0.1/8" }
                                            << 2 << "the network is 127.0.0.0/8";
    // The trailing ", " shows the list of interface names goes on past "firmata".
    QTest::newRow("--interface naming none")
        << "halvex" << QStringList { "-i", "arduino" } << 2
        << "halvex: --interface arduino: no such interface; use simulated, firmata, ";
    QTest::newRow("panel --help") << "ferrolink-panel" << QStringList { "--help" } << 0 << "closed";
    QTest::newRow("panel --version") << "ferrolink-panel" << QStringList { "--version" } << 0
                                     << "ferrolink-panel " + version + "\n";
    // The panel's hint names the panel, not halvex.
    QTest::newRow("panel unknown option")
        << "ferrolink-panel" << QStringList { "-x" } << 2
        << "ferrolink-panel: Unknown option 'x'. Try 'ferrolink-panel --help'.\n";
}

// Nothing else happens: no interface call, no window, no port.
void TestHalvexCommandLine::answersHelpVersionAndUsageErrors()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    // A bare QProcess rather than HalvexProcess: the program gets the test's environment with only
    // the runtime folder added.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without it Qt would warn on stderr, and the success rows require stderr to be empty.
    environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
    process.setProcessEnvironment(environment);
    // FERROLINK_BIN_DIR comes from the test's environment and must be set.
    process.start(qEnvironmentVariable("FERROLINK_BIN_DIR") + u'/' + program, arguments);
    // None of these rows should wait for anything, so 10 s is only a bound for a hung program.
    QVERIFY(process.waitForFinished(10000));
    // Rules out a crash, so the exit code below means something.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // Success writes only to stdout; a usage error writes only to stderr.
    if (status == 0) {
        QVERIFY2(out.contains(output), qPrintable(out));
        QVERIFY2(err.isEmpty(), qPrintable(err));
    } else {
        QVERIFY2(err.contains(output) && err.endsWith(" --help'.\n"), qPrintable(err));
        // Exactly one newline: the message and the hint share a single line.
        QCOMPARE(err.count(u'\n'), 1);
        QVERIFY2(out.isEmpty(), qPrintable(out));
    }
    // Help, version and usage errors make no interface call at all, not even FINDHARD.
    QCOMPARE(m_log.lines(), QStringList());
}

void TestHalvexCommandLine::refusesAClientOutsideTheAllowedNetworks()
{
    HalvexProcess halvex;
    halvex.setEnvironment("XDG_RUNTIME_DIR", m_runtime.path());
    halvex.setArguments({ "--allow", "10.0.0.0/8", "--allow", "::1" });
    QVERIFY(halvex.start());
    // Connecting before this line would find no listener.
    QVERIFY(halvex.waitForLog("listening on port 2001", UntilListening));

    // A PlainConnection writes right away, so the requests wait in the server's queue before it
    // decides to refuse.
    PlainConnection client;
    QVERIFY(client.open());
    QVERIFY(client.send("5S"));
    QVERIFY(client.send("R"));
    // A refusal closes the connection without a reply, not even one for "R".
    QVERIFY(client.waitUntilClosedByServer(Wait));
    QCOMPARE(client.received(), QByteArray());
    QVERIFY(end(halvex));
    // A refused client produces one log line and no "connected" line; the server never stopped
    // listening, so no second "listening" line follows.
    QCOMPARE(logLines(halvex.errors()),
             QStringList({ "listening on port 2001", "client 127.0.0.1 refused: not in --allow",
                           "ending" }));
    // Neither "5S" nor "R" reached the interface.
    QCOMPARE(m_log.lines(), QStringList({ "FINDHARD 0" }));
}

void TestHalvexCommandLine::servesAnAllowedClientAndLogsItsSession()
{
    HalvexProcess halvex;
    halvex.setEnvironment("XDG_RUNTIME_DIR", m_runtime.path());
    halvex.setArguments({ "--allow", "192.168.0.0/16", "--allow", "127.0.0.1" });
    QVERIFY(halvex.start());
    QVERIFY(halvex.waitForLog("listening on port 2001", UntilListening));

    HalvexClient client;
    QVERIFY(client.connectToServer());
    client.send("5S");
    client.send("R");
    // "R" is the only request here that has a reply.
    QCOMPARE(client.replies(1).size(), 1);
    // "K" makes no interface call; "I" is the goodbye, which the log records as "said goodbye".
    client.send("K");
    client.send("I");
    QVERIFY(client.waitForServerClose(Wait));
    QVERIFY(end(halvex));
    QCOMPARE(logLines(halvex.errors()),
             QStringList({ "listening on port 2001", "client 127.0.0.1 connected",
                           "client 127.0.0.1 said goodbye", "listening on port 2001", "ending" }));
    // "5S" and "R" reach the interface; "K" and "I" do not.
    QCOMPARE(m_log.lines(), QStringList({ "FINDHARD 0", "DOUT 5", "DIN" }));
}

// What stands in the way of the interface reaches the log, and again when it
// changes; the server serves on meanwhile. --interface wins over the variable.
void TestHalvexCommandLine::logsWhatTheInterfaceLibrarySays()
{
    // The fake library reports whatever this file holds.
    QTemporaryFile trouble;
    QVERIFY(trouble.open());
    trouble.write("no Firmata board answers on /dev/ttyFAKE\n");
    // Flushed so that halvex, another process, can read the text.
    trouble.flush();
    HalvexProcess halvex;
    halvex.setEnvironment("XDG_RUNTIME_DIR", m_runtime.path());
    // Loads the fake firmata library instead of the real one.
    halvex.useLibraryFolder(qEnvironmentVariable("FERROLINK_FAKES_DIR") + "/firmata");
    halvex.setEnvironment("FAKE_RSAPI_ERROR", trouble.fileName());
    // The variable says simulated, but -i names firmata; the recorded RSAPI_SETUP call shows the
    // option won.
    halvex.setEnvironment("FERROLINK_INTERFACE", "simulated");
    halvex.setArguments({ "-i", "firmata:/dev/ttyFAKE" });
    QVERIFY(halvex.start());
    QVERIFY(halvex.waitForLog("interface: no Firmata board answers on /dev/ttyFAKE", Wait));
    // An empty file clears the trouble, so halvex must notice the change and log again.
    QVERIFY(trouble.resize(0));
    QVERIFY(halvex.waitForLog("interface ready again", Wait));
    // The trouble did not end the server.
    QVERIFY(halvex.isRunning());
    QVERIFY(end(halvex));
    // The test ends long before UntilListening runs out, so no "listening" line is expected here.
    QCOMPARE(logLines(halvex.errors()),
             QStringList({ "interface: no Firmata board answers on /dev/ttyFAKE",
                           "interface ready again", "ending" }));
    // The library's setup call comes before FINDHARD.
    QCOMPARE(m_log.lines(), QStringList({ "RSAPI_SETUP /dev/ttyFAKE", "FINDHARD 0" }));
}

void TestHalvexCommandLine::endsOnABadInterfaceSetting_data()
{
    QTest::addColumn<QString>("variable"); // FERROLINK_INTERFACE
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QStringList>("calls");

    // An unknown name in the variable fails before the library is called, so no call is recorded.
    QTest::newRow("the variable naming none")
        << "arduino" << QStringList {} << "Error 52: FERROLINK_INTERFACE=arduino: no such interface"
        << QStringList {};
    // The library's setup receives "refuse" and refuses it; the setup call is still recorded.
    QTest::newRow("settings the library refuses")
        << "" << QStringList { "--interface", "firmata:refuse" }
        << "Error 52: libferrolink-firmata.so: settings refused: refuse"
        << QStringList { "RSAPI_SETUP refuse" };
}

// Not mended by restarting: ended at once with the status of a usage error.
void TestHalvexCommandLine::endsOnABadInterfaceSetting()
{
    QFETCH(QString, variable);
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    QFETCH(QStringList, calls);
    HalvexProcess halvex;
    halvex.setEnvironment("XDG_RUNTIME_DIR", m_runtime.path());
    halvex.useLibraryFolder(qEnvironmentVariable("FERROLINK_FAKES_DIR") + "/firmata");
    halvex.setEnvironment("FERROLINK_INTERFACE", variable);
    halvex.setArguments(arguments);
    QVERIFY(halvex.start());
    // No signal is sent; halvex must end on its own within Wait.
    QVERIFY(QTest::qWaitFor([&] { return !halvex.isRunning(); }, Wait));
    // The same status as the usage errors in answersHelpVersionAndUsageErrors.
    QCOMPARE(halvex.exitCode(), 2);
    const QString errors = QString::fromLocal8Bit(halvex.errors());
    QVERIFY2(errors.contains(says), qPrintable(errors));
    // Compared exactly, so neither row may reach FINDHARD.
    QCOMPARE(m_log.lines(), calls);
}

QStringList TestHalvexCommandLine::logLines(const QByteArray &errors)
{
    // A four-digit year, two-digit month, day, hours, minutes and seconds, then one space,
    // anchored at the start of the line.
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
    QStringList lines;
    // The empty piece after the last newline and Qt's unstamped warnings fail the match and are
    // dropped.
    for (QString line : QString::fromLocal8Bit(errors).split(u'\n')) {
        // remove() strips only the stamp, because the pattern is anchored at the line's start.
        if (stamp.match(line).hasMatch())
            lines.append(line.remove(stamp));
    }
    return lines;
}

// SIGTERM, as systemctl stop sends it, ends it as Ende does.
bool TestHalvexCommandLine::end(HalvexProcess &halvex)
{
    // The checks run in order and stop at the first failure: "ending" logged, then the process
    // gone, then exit code 0.
    halvex.signal(SIGTERM);
    return halvex.waitForLog("ending", Wait)
        && QTest::qWaitFor([&] { return !halvex.isRunning(); }, Wait) && halvex.exitCode() == 0;
}

// No QApplication in the test's process; halvex's window lives only in the child process.
QTEST_GUILESS_MAIN(TestHalvexCommandLine)
#include "tst_halvexcommandline.moc"
