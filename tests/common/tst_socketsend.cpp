// Sending on a socket: at once, else queued within the bound the owner
// gives; and the options set on a connected socket.
#include "socketsend.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace ferrolink;

namespace {

int option(const QAbstractSocket &socket, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof value;
    ::getsockopt(int(socket.socketDescriptor()), level, name, &value, &size);
    return value;
}

} // namespace

class TestSocketSend : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sendsAtOnceOrNotAtAll();
    void queuesWithinTheBound();
    void setsTheOptionsOfTheSystem();

private:
    QTcpServer m_server;
    QTcpSocket m_client;
    QTcpSocket *m_peer = nullptr;
};

void TestSocketSend::init()
{
    QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    m_client.connectToHost(QHostAddress::LocalHost, m_server.serverPort());
    QVERIFY(m_client.waitForConnected(5000));
    QVERIFY(m_server.waitForNewConnection(5000));
    m_peer = m_server.nextPendingConnection();
    QVERIFY(m_peer);
}

void TestSocketSend::cleanup()
{
    m_client.abort();
    delete m_peer;
    m_peer = nullptr;
    m_server.close();
}

void TestSocketSend::sendsAtOnceOrNotAtAll()
{
    int error = -1;
    QCOMPARE(sendOrQueue(m_client, "12S", 1024, &error), SendResult::Sent);
    QCOMPARE(error, 0);
    // Straight to the system: nothing waits in the socket's buffer.
    QCOMPARE(m_client.bytesToWrite(), qint64(0));
    QTRY_COMPARE(m_peer->bytesAvailable(), qint64(3));
    QCOMPARE(m_peer->readAll(), QByteArray("12S"));

    m_client.abort();
    QCOMPARE(sendOrQueue(m_client, "R", 1024, &error), SendResult::NotConnected);
    QCOMPARE(error, ENOTCONN);
}

void TestSocketSend::queuesWithinTheBound()
{
    // The peer reads nothing: the system's buffers fill, the socket's own
    // buffer takes the rest, and once the bound is reached nothing more.
    m_client.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4096);
    m_peer->setReadBufferSize(1);
    constexpr qint64 Bound = 8192;
    const QByteArray chunk(1000, 'x');
    int error = 0;
    SendResult result = SendResult::Sent;
    int sent = 0;
    for (int i = 0; i < 100000 && result == SendResult::Sent; ++i) {
        result = sendOrQueue(m_client, chunk, Bound, &error);
        sent += result == SendResult::Sent;
    }
    QCOMPARE(result, SendResult::QueueFull);
    QCOMPARE(error, ENOBUFS);
    const qint64 queued = m_client.bytesToWrite();
    QVERIFY2(queued >= Bound && queued < Bound + chunk.size(), qPrintable(QString::number(queued)));

    // Whole and in order once the peer reads.
    m_peer->setReadBufferSize(0);
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += m_peer->readAll()).size() == sent * chunk.size(), 10000);
    QCOMPARE(received, chunk.repeated(sent));
}

void TestSocketSend::setsTheOptionsOfTheSystem()
{
    setSocketOptions(m_client);
    QCOMPARE(option(m_client, IPPROTO_TCP, TCP_NODELAY), 1);
    QCOMPARE(option(m_client, IPPROTO_TCP, TCP_NOTSENT_LOWAT), UnsentLimit);
    QCOMPARE(option(m_client, SOL_SOCKET, SO_KEEPALIVE), 0);

    setSocketOptions(*m_peer, 12000);
    QCOMPARE(option(*m_peer, SOL_SOCKET, SO_KEEPALIVE), 1);
    QCOMPARE(option(*m_peer, IPPROTO_TCP, TCP_USER_TIMEOUT), 12000);
    QCOMPARE(option(*m_peer, IPPROTO_TCP, TCP_KEEPCNT), 3);
}

QTEST_GUILESS_MAIN(TestSocketSend)
#include "tst_socketsend.moc"
