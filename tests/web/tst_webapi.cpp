// The web panel's API and live channel over HTTP, driven by a plain HTTP
// client and plain WebSockets against the simulated interface.
#include "boxstate.h"
#include "interfacelibrary.h"
#include "livechannels.h"
#include "simulatedinterface.h"
#include "weblistener.h"
#include "webserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QWebSocket>

#include <memory>
#include <vector>

using namespace ferrolink;

namespace {

// Status, JSON body and Allow header of one HTTP answer; status 0 with an empty body means nothing
// came within send()'s five seconds.
struct Answer
{
    int status = 0;
    QJsonObject body;
    // The raw Allow header, checked on a 405 answer.
    QByteArray allow;
};

} // namespace

class TestWebApi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writesReachTheInterfaceAndAnswerTheState();
    void badRequestsAreRefusedAndWriteNothing();
    void readOnlyAndTheAllowListRefuseWith403();
    void everyPageIsPushedEveryChangeUpTo32Pages();
    void aPageThatStopsReadingGetsOnlyTheLatestState();
    void noInputIsShownWhileTheLibraryReportsTrouble();
    void silentConnectionsAreClosedButLivePagesStay();
    void onlyPagesServedHereOpenALiveChannel();

private:
    Answer send(const QByteArray &method, const QString &path, const QByteArray &body = {});
    std::unique_ptr<QWebSocket> openPage();
    QUrl url(const QString &path, const char *scheme = "http") const;

    SimulatedInterface m_sim;
    std::unique_ptr<InterfaceLibrary> m_library;
    std::unique_ptr<BoxState> m_box;
    std::unique_ptr<WebServer> m_web;
    QNetworkAccessManager m_http;
};

// Every test starts with outputs 0, inputs 0x21 and analog input 2 at 99 on the simulated
// interface, and a new library, box and web server.
void TestWebApi::init()
{
    QVERIFY(m_sim.valid());
    m_sim.setOutputs(0);
    m_sim.setInputs(0x21);
    m_sim.setAnalogInput(2, 99);
    m_library = std::make_unique<InterfaceLibrary>();
    m_box = std::make_unique<BoxState>(*m_library);
    m_box->setInterfaceDescription(QStringLiteral("simulated"));
    m_web = std::make_unique<WebServer>(*m_box, QStringLiteral("bench"));
    // Port 0 picks a free port; url() reads it back through port().
    QVERIFY(m_web->start(QHostAddress::LocalHost, 0));
}

void TestWebApi::cleanup()
{
    // The box is built from the library and the server from the box, so each goes before what it
    // was built from.
    m_web.reset();
    m_box.reset();
    m_library.reset();
}

QUrl TestWebApi::url(const QString &path, const char *scheme) const
{
    // The path is appended as it is, so it must start with a slash.
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_web->port()).arg(path));
}

Answer TestWebApi::send(const QByteArray &method, const QString &path, const QByteArray &body)
{
    QNetworkRequest request(url(path));
    // Every request claims a JSON body, even a GET that has none.
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> reply(m_http.sendCustomRequest(request, method, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // The reply may already be finished when the spy is made, so that is checked before waiting.
    if (!reply->isFinished() && !finished.wait(5000))
        return {};
    // A body that is not a JSON object gives an empty object.
    return { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
             QJsonDocument::fromJson(reply->readAll()).object(), reply->rawHeader("Allow") };
}

std::unique_ptr<QWebSocket> TestWebApi::openPage()
{
    // Returns before the handshake ends; callers wait on the page's signals.
    auto page = std::make_unique<QWebSocket>();
    page->open(url(QStringLiteral("/live"), "ws"));
    return page;
}

void TestWebApi::writesReachTheInterfaceAndAnswerTheState()
{
    Answer state = send("GET", QStringLiteral("/api/state"));
    QCOMPARE(state.status, 200);
    // Outputs and analog outputs are null because nothing has been written through the box yet;
    // the two analog entries are channels 1 and 2, so input 2's 99 is second, and client stays
    // null until setClient.
    const QJsonObject expected {
        { "name", "bench" },         { "interface", "simulated" },
        { "inputs", 0x21 },          { "analog", QJsonArray { 0, 99 } },
        { "outputs", QJsonValue() }, { "analogOutputs", QJsonArray { QJsonValue(), QJsonValue() } },
        { "client", QJsonValue() }
    };
    QCOMPARE(state.body, expected);

    QCOMPARE(send("PUT", "/api/outputs", R"({"value": 5})").body["outputs"], 5);
    // Bit 3 on turns 5 into 13; bit 0 off then turns 13 into 12.
    QCOMPARE(send("PUT", "/api/outputs/3", R"({"on": true})").body["outputs"], 13);
    const Answer off = send("PUT", "/api/outputs/0", R"({"on": false})");
    QCOMPARE(off.status, 200);
    QCOMPARE(off.body["outputs"], 12);
    QCOMPARE(int(m_sim.outputs()), 12);
    const Answer analog = send("PUT", "/api/analog-outputs/2", R"({"value": 200})");
    // Only channel 2 was written, so channel 1 stays null.
    QCOMPARE(analog.body["analogOutputs"], QJsonArray({ QJsonValue(), 200 }));
    QCOMPARE(m_sim.analogOutput(2), 200);

    m_box->setClient(QStringLiteral("192.168.0.7"));
    QCOMPARE(send("GET", "/api/state").body["client"], "192.168.0.7");
}

void TestWebApi::badRequestsAreRefusedAndWriteNothing()
{
    // Known values first, so the end can show that no refused request changed them.
    QCOMPARE(send("PUT", "/api/outputs", R"({"value": 90})").status, 200);
    QCOMPARE(send("PUT", "/api/analog-outputs/1", R"({"value": 7})").status, 200);
    // The cases cover a body that is no object, cut-off JSON, values out of range, fractional or a
    // string, an extra key, a non-boolean "on", bits 8 and -1, analog channels 0 and 3, oversized
    // bodies and wrong methods.
    const struct
    {
        QByteArray method;
        QString path;
        QByteArray body;
        int status;
    } cases[] = {
        { "PUT", "/api/outputs", "5", 400 },
        { "PUT", "/api/outputs", "{\"value\": ", 400 },
        { "PUT", "/api/outputs", R"({"value": 256})", 400 },
        { "PUT", "/api/outputs", R"({"value": -1})", 400 },
        { "PUT", "/api/outputs", R"({"value": 2.5})", 400 },
        { "PUT", "/api/outputs", R"({"value": "5"})", 400 },
        { "PUT", "/api/outputs", R"({"value": 5, "also": 1})", 400 },
        { "PUT", "/api/outputs/2", R"({"on": 1})", 400 },
        { "PUT", "/api/outputs/8", R"({"on": true})", 404 },
        { "PUT", "/api/outputs/-1", R"({"on": true})", 404 },
        { "PUT", "/api/analog-outputs/0", R"({"value": 5})", 404 },
        { "PUT", "/api/analog-outputs/3", R"({"value": 5})", 404 },
        { "GET", "/api/nothing", {}, 404 },
        { "PUT", "/api/outputs", "{\"value\": 5, \"pad\": \"" + QByteArray(5000, 'x') + "\"}",
          413 },
        { "PUT", "/api/outputs", QByteArray(200000, '{'), 413 },
        { "POST", "/api/outputs", R"({"value": 5})", 405 },
        { "GET", "/api/outputs", {}, 405 },
        { "DELETE", "/api/state", {}, 405 },
    };
    for (const auto &c : cases) {
        const Answer answer = send(c.method, c.path, c.body);
        QVERIFY2(answer.status == c.status,
                 qPrintable(QStringLiteral("%1 %2: %3").arg(c.method, c.path).arg(answer.status)));
        // Every refusal also carries a non-empty error message.
        QVERIFY(!answer.body["error"].toString().isEmpty());
    }
    // For a wrong method the Allow header names the method the path takes.
    QCOMPARE(send("POST", "/api/outputs").allow, "PUT");
    QCOMPARE(int(m_sim.outputs()), 90);
    QCOMPARE(m_sim.analogOutput(1), 7);
    QCOMPARE(send("GET", "/api/state").body["outputs"], 90); // still served
}

void TestWebApi::readOnlyAndTheAllowListRefuseWith403()
{
    m_web->setReadOnly(true);
    QCOMPARE(send("PUT", "/api/outputs", R"({"value": 3})").status, 403);
    QCOMPARE(send("PUT", "/api/outputs/1", R"({"on": true})").status, 403);
    QCOMPARE(send("GET", "/api/state").status, 200);
    // Read-only refuses writes but still serves reads; the box's outputs stay unset.
    QVERIFY(!m_box->outputs());
    QCOMPARE(int(m_sim.outputs()), 0);

    // An allow list holding only another network shuts the local test client out of pages, files,
    // the API and unknown paths alike.
    AllowList elsewhere;
    QVERIFY(elsewhere.add(QStringLiteral("192.168.0.0/24")));
    m_web->setAllowList(elsewhere);
    for (const char *path : { "/", "/app.js", "/api/state", "/nothing" })
        QCOMPARE(send("GET", QString::fromLatin1(path)).status, 403);
    auto page = openPage();
    QSignalSpy closed(page.get(), &QWebSocket::disconnected);
    // The live channel is closed too, so none is counted.
    QVERIFY(closed.wait(5000));
    QCOMPARE(m_web->live().count(), 0);
}

void TestWebApi::everyPageIsPushedEveryChangeUpTo32Pages()
{
    std::vector<std::unique_ptr<QWebSocket>> pages;
    std::vector<std::unique_ptr<QSignalSpy>> messages;
    // One page more than the limit.
    for (int i = 0; i < LiveChannels::MaxChannels + 1; ++i) {
        pages.push_back(openPage());
        messages.push_back(
            std::make_unique<QSignalSpy>(pages.back().get(), &QWebSocket::textMessageReceived));
    }
    // The latest message of a page parsed as JSON, or an empty object before any came.
    const auto last = [&messages](size_t page) {
        const auto &spy = *messages[page];
        return spy.isEmpty()
            ? QJsonObject()
            : QJsonDocument::fromJson(spy.last().at(0).toString().toUtf8()).object();
    };
    // Each page first gets the state as it is; the 33rd is refused.
    for (size_t i = 0; i < size_t(LiveChannels::MaxChannels); ++i)
        QTRY_VERIFY_WITH_TIMEOUT(last(i)["inputs"] == 0x21, 5000);
    // The extra page is closed without being sent anything.
    QTRY_COMPARE_WITH_TIMEOUT(pages.back()->state(), QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(messages.back()->count(), 0);
    QCOMPARE(m_web->live().count(), LiveChannels::MaxChannels);

    // An input changed at the interface and a write reach every page.
    m_sim.setInputs(0x80);
    // From outputs 0, setting bit 3 gives the 8 that every page must show.
    QCOMPARE(send("PUT", "/api/outputs/3", R"({"on": true})").status, 200);
    for (size_t i = 0; i < size_t(LiveChannels::MaxChannels); ++i)
        QTRY_VERIFY_WITH_TIMEOUT(last(i)["inputs"] == 0x80 && last(i)["outputs"] == 8, 5000);
    // A page that goes makes room for another.
    pages.front()->close();
    // The server notices the close later, so the count is polled.
    QTRY_COMPARE_WITH_TIMEOUT(m_web->live().count(), LiveChannels::MaxChannels - 1, 5000);
    auto another = openPage();
    QSignalSpy first(another.get(), &QWebSocket::textMessageReceived);
    QVERIFY(first.wait(5000));
}

// A raw client that opens the channel with a small receive buffer and then
// reads nothing while the outputs change many thousand times.
void TestWebApi::aPageThatStopsReadingGetsOnlyTheLatestState()
{
    QTcpSocket stalled;
    // A small receive buffer lets the kernel's buffers fill soon.
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    stalled.connectToHost(QHostAddress::LocalHost, m_web->port());
    QVERIFY(stalled.waitForConnected(5000));
    // A hand-written WebSocket upgrade, so that afterwards the socket can simply stop reading.
    stalled.write(
        "GET /live HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(m_web->live().count(), 1, 5000);
    // A one-byte read buffer that is never emptied stops this socket reading from the system.
    stalled.setReadBufferSize(1);
    // The server's end of the channel, found among the live channels' children.
    const auto server = m_web->live().findChildren<QWebSocket *>();
    QCOMPARE(server.size(), 1);

    qint64 most = 0;
    constexpr int Changes = 40000; // some MB of states, more than the kernel buffers
    for (int i = 0; i < Changes; ++i) {
        m_box->writeOutputs(int16_t(i % 2 ? 0x55 : 0xaa));
        // Lets the server push each state and try to send it.
        QCoreApplication::processEvents();
        most = std::max(most, server.front()->bytesToWrite());
    }
    m_box->writeOutputs(0x3c);
    QCoreApplication::processEvents();
    // The server's queue for the page stayed near LiveChannels::Backlog, so states were dropped
    // rather than piled up.
    QVERIFY2(most <= LiveChannels::Backlog + 1024, qPrintable(QString::number(most)));

    // Read again: what arrives last is the latest state.
    stalled.setReadBufferSize(0);
    QByteArray received;
    // 0x3c is 60, so the stream must end with the last state written, whatever was dropped before
    // it.
    QTRY_VERIFY_WITH_TIMEOUT((received += stalled.readAll(), received.endsWith("\"outputs\":60}")),
                             10000);
}

void TestWebApi::noInputIsShownWhileTheLibraryReportsTrouble()
{
    QTemporaryFile trouble;
    QVERIFY(trouble.open());
    // The fake library reads its trouble reports from this file, empty so far.
    qputenv("FAKE_RSAPI_ERROR", trouble.fileName().toLocal8Bit());
    qputenv("FAKE_RSAPI_DIN", "5");
    // The recording library that also reports trouble.
    InterfaceLibrary library(qEnvironmentVariable("FERROLINK_FAKES_DIR").toStdString()
                             + "/firmata/libferrolink-firmata.so");
    BoxState box(library);
    // The API is driven directly, without HTTP.
    WebApi api(box, QStringLiteral("bench"));
    // A write answers the inputs too, looked at if no one did before.
    QCOMPARE(api.handle("PUT", "/api/outputs", R"({"value": 1})").body["inputs"], 5);

    // A line in the file makes the library report trouble.
    trouble.write("board went away\n");
    trouble.flush();
    const QJsonObject state = api.handle("GET", "/api/state", {}).body;
    // While trouble is reported the state shows null inputs and null analog values rather than the
    // last ones read.
    QCOMPARE(state["inputs"], QJsonValue());
    QCOMPARE(state["analog"], QJsonArray({ QJsonValue(), QJsonValue() }));
    qunsetenv("FAKE_RSAPI_ERROR");
    qunsetenv("FAKE_RSAPI_DIN");
}

void TestWebApi::silentConnectionsAreClosedButLivePagesStay()
{
    // Connections that stay silent are closed after 300 ms.
    m_web->listener().setIdleLimit(300);
    auto page = openPage();
    QSignalSpy state(page.get(), &QWebSocket::textMessageReceived);
    QVERIFY(state.wait(5000));
    // A TCP connection that never sends a request.
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, m_web->port());
    QVERIFY(silent.waitForConnected(5000));
    QSignalSpy closed(&silent, &QTcpSocket::disconnected);
    QVERIFY(closed.wait(5000));
    QCOMPARE(page->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(send("GET", "/api/state").status, 200); // a kept-alive connection comes anew
    // Twice the idle limit passes, and the live page, silent too, stays connected.
    QTest::qWait(600);
    QCOMPARE(page->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(m_web->live().count(), 1);
}

void TestWebApi::onlyPagesServedHereOpenALiveChannel()
{
    // Only the server's own scheme, host and port is accepted as origin; the same host without the
    // port, or another host with this port, is refused.
    for (const auto &[origin, opens] :
         { std::pair { QStringLiteral("http://127.0.0.1:%1").arg(m_web->port()), true },
           std::pair { QStringLiteral("http://127.0.0.1"), false },
           std::pair { QStringLiteral("http://evil.example:%1").arg(m_web->port()), false } }) {
        QWebSocket page(origin);
        QSignalSpy state(&page, &QWebSocket::textMessageReceived);
        QSignalSpy closed(&page, &QWebSocket::disconnected);
        page.open(url(QStringLiteral("/live"), "ws"));
        // An accepted page gets the state message; a refused one is disconnected.
        QVERIFY2(opens ? state.wait(5000) : closed.wait(5000), qPrintable(origin));
        // A refused page is sent nothing before it is closed.
        QCOMPARE(state.count(), opens ? 1 : 0);
    }
}

QTEST_MAIN(TestWebApi)
#include "tst_webapi.moc"
