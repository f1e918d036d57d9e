// A mosquitto on a free loopback port, started and killed by a test.
#include "testbroker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

TestBroker::TestBroker()
{
    // Listening on port 0 lets the system pick a free loopback port; its number is kept and the
    // port is released when probe goes out of scope, and m_port stays 0 if listening fails, so
    // start() then returns false.
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, 0))
        m_port = probe.serverPort();
}

TestBroker::~TestBroker()
{
    stop();
}

bool TestBroker::start()
{
    const QString config = m_dir.filePath(QStringLiteral("mosquitto.conf"));
    QFile file(config);
    if (m_port == 0 || !file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n")
                   .arg(m_port)
                   .toUtf8());
    file.close();
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QStringLiteral(MOSQUITTO_PROGRAM), { QStringLiteral("-c"), config });
    if (!m_process.waitForStarted(3000))
        return false;
    const QDeadlineTimer deadline(5000);
    // Being started is not being ready: a connection is tried every 200 ms until one succeeds, and
    // the loop stops early if mosquitto exits.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    return false;
}

void TestBroker::stop()
{
    // Returns at once when nothing runs, so the destructor after an explicit stop() does nothing
    // more.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(3000);
}
