/*
 * Runs the ferrolink binary from FERROLINK_BIN_DIR as a child QProcess. The environment is copied
 * from the test's own at construction, adjusted by useLibraryFolder and setEnvironment, and
 * applied at each start. Standard output builds up in m_out across calls to lines(). Each wait
 * polls through QTest::qWaitFor, which keeps the event loop turning.
 */
#include "ferrolinkcommand.h"

#include <QTest>

#include <csignal>

FerrolinkCommand::FerrolinkCommand() : m_environment(QProcessEnvironment::systemEnvironment()) { }

FerrolinkCommand::~FerrolinkCommand()
{
    // A child still running at destruction is killed and reaped within at most 5 s.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString FerrolinkCommand::program()
{
    return qEnvironmentVariable("FERROLINK_BIN_DIR") + QStringLiteral("/ferrolink");
}

void FerrolinkCommand::useLibraryFolder(const QString &folder)
{
    // Rebuilt from the default on each call, so a second call replaces the first folder. removeAll
    // drops an unset default, giving "/f/recording" rather than "/f/recording:", whose empty entry
    // would add the current directory.
    QStringList path = { folder, qEnvironmentVariable("FERROLINK_DEFAULT_LIBRARY_PATH") };
    path.removeAll(QString());
    m_environment.insert("LD_LIBRARY_PATH", path.join(u':'));
}

void FerrolinkCommand::setEnvironment(const QString &name, const QString &value)
{
    m_environment.insert(name, value);
}

void FerrolinkCommand::setOutputFile(const QString &path)
{
    m_process.setStandardOutputFile(path);
}

bool FerrolinkCommand::run(const QStringList &arguments, int timeoutMs)
{
    start(arguments);
    return waitForEnd(timeoutMs);
}

void FerrolinkCommand::start(const QStringList &arguments)
{
    // Cleared so that lines from an earlier run do not count toward this one.
    m_out.clear();
    m_process.setProcessEnvironment(m_environment);
    m_process.start(program(), arguments);
    m_process.waitForStarted(5000);
}

bool FerrolinkCommand::waitForLines(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return lines().size() >= count; }, timeoutMs);
}

bool FerrolinkCommand::waitForEnd(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
}

void FerrolinkCommand::signal(int number) const
{
    if (m_process.processId() > 0)
        ::kill(pid_t(m_process.processId()), number);
}

void FerrolinkCommand::startIntoHead(const QStringList &arguments)
{
    m_out.clear();
    m_process.setProcessEnvironment(m_environment);
    // "bash" becomes $0, and program() with the arguments becomes "$@"; PIPESTATUS[0] is
    // ferrolink's status, not head's. Standard output seen here is head's single line.
    m_process.start(
        QStringLiteral("bash"),
        QStringList { "-c", "\"$@\" | head -n 1; exit \"${PIPESTATUS[0]}\"", "bash", program() }
            + arguments);
    m_process.waitForStarted(5000);
}

int FerrolinkCommand::exitStatus() const
{
    // A crash exit, such as death by an uncaught signal, gives -1.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QStringList FerrolinkCommand::lines()
{
    m_out += m_process.readAllStandardOutput();
    // SkipEmptyParts drops the empty piece after the final newline, so "5\n" counts as one line.
    return QString::fromLocal8Bit(m_out).split(u'\n', Qt::SkipEmptyParts);
}

QString FerrolinkCommand::errors()
{
    // Reading consumes standard error, so a second call returns only what arrived since the first.
    return QString::fromLocal8Bit(m_process.readAllStandardError());
}
