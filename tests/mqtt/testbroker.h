#ifndef FERROLINK_TESTS_TESTBROKER_H
#define FERROLINK_TESTS_TESTBROKER_H

#include <QProcess>
#include <QTemporaryDir>

// A real mosquitto of the test's own: a generated config (a listener on a
// free port of 127.0.0.1, anonymous clients, no persistence), killed when
// this goes away. start() after stop() uses the same port again.
class TestBroker
{
public:
    TestBroker();
    ~TestBroker();

    // Starts it and waits until it takes connections (at most 5 s).
    bool start();
    void stop();
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

#endif
