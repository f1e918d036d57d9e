// The web panel's HTTP layer: who may, which path, and the WebSocket upgrade.
#include "webserver.h"

#include "livechannels.h"
#include "weblistener.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QTcpSocket>
#include <QWebSocket>

#include <utility>

namespace ferrolink {

namespace {

using Status = QHttpServerResponder::StatusCode;

// The one path that accepts a WebSocket upgrade; acceptLive() answers 404 to upgrades on any other
// path.
const QString LivePath = QStringLiteral("/live");

QByteArray methodName(QHttpServerRequest::Method method)
{
    // The enum's key, such as "Get", becomes "GET", the form WebApi::handle() compares against. A
    // value with no key becomes "UNKNOWN", which a known API path answers with 405.
    const char *key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method));
    return QByteArray(key ? key : "UNKNOWN").toUpper();
}

// The resource of the page's file at `path`, with its type; "" if none.
QString pageFile(const QString &path, QByteArray *type)
{
    // "/" and "/index.html" serve the same resource.
    if (path == QLatin1String("/") || path == QLatin1String("/index.html")) {
        *type = "text/html; charset=utf-8";
        return QStringLiteral(":/web/index.html");
    }
    if (path == QLatin1String("/app.js")) {
        *type = "text/javascript; charset=utf-8";
        return QStringLiteral(":/web/app.js");
    }
    if (path == QLatin1String("/style.css")) {
        *type = "text/css; charset=utf-8";
        return QStringLiteral(":/web/style.css");
    }
    return {};
}

// A page of another site may open a WebSocket here too (browsers let it):
// its Origin then names another host or port than the request's Host.
bool isSameOrigin(const QHttpServerRequest &request)
{
    // A request without Origin is let through as not coming from a page.
    const QByteArray origin = request.value("origin");
    if (origin.isEmpty())
        return true; // not a browser
    const QUrl page(QString::fromLatin1(origin));
    const QUrl served(QStringLiteral("http://") + QString::fromLatin1(request.value("host")));
    const int defaultPort = page.scheme() == QLatin1String("https") ? 443 : 80;
    return page.host().compare(served.host(), Qt::CaseInsensitive) == 0
        && page.port(defaultPort) == served.port(defaultPort);
}

} // namespace

WebServer::WebServer(BoxState &box, const QString &name, QObject *parent)
    : QAbstractHttpServer(parent), m_api(box, name), m_listener(new WebListener(this))
{
    // LiveChannels calls this each time it pushes, sending the same JSON that GET /api/state
    // answers, in compact form.
    m_live = new LiveChannels(
        box, [this] { return QJsonDocument(m_api.state()).toJson(QJsonDocument::Compact); }, this);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &WebServer::takeWebSockets);
}

WebServer::~WebServer() = default;

bool WebServer::start(const QHostAddress &address, quint16 port, QString *error)
{
    // bind() runs only after listen() succeeded, so a failed start leaves the server unbound and
    // reports the listener's error.
    if (!m_listener->listen(address, port)) {
        if (error)
            *error = m_listener->errorString();
        return false;
    }
    bind(m_listener);
    return true;
}

quint16 WebServer::port() const
{
    return m_listener->serverPort();
}

bool WebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    // The allow list is checked for every request. Upgrades take it into acceptLive(), so a
    // refused upgrade gets its own answer there.
    const bool allowed = m_allowList.allows(request.remoteAddress());
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
        return acceptLive(request, socket, allowed);
    if (!allowed) {
        reply(request, socket, WebApi::error(403, QStringLiteral("not allowed from here")));
        return true;
    }
    if (path.startsWith(QLatin1String("/api/"))) {
        serveApi(request, socket);
        return true;
    }
    QByteArray type;
    const QString file = pageFile(path, &type);
    // Returning false lets the server call missingHandler(), which answers 404 because m_answered
    // is false here.
    if (file.isEmpty())
        return false;
    servePage(request, socket, file, type);
    return true;
}

// Qt 6.4 upgrades a request for a WebSocket that this answers true for
// (without a response; takeWebSockets() then takes it). For a refusal it
// answers false, after which Qt calls missingHandler() and closes the
// connection: the refusal is the response, missingHandler() adds nothing.
bool WebServer::acceptLive(const QHttpServerRequest &request, QTcpSocket *socket, bool allowed)
{
    // The checks run in order: allow list, path, origin, then capacity. The first one that fails
    // chooses the refusal.
    WebReply refusal;
    if (!allowed)
        refusal = WebApi::error(403, QStringLiteral("not allowed from here"));
    else if (request.url().path() != LivePath)
        refusal = WebApi::error(404, QStringLiteral("no WebSocket here"));
    else if (!isSameOrigin(request))
        refusal = WebApi::error(403, QStringLiteral("a page of another site"));
    else if (m_live->count() >= LiveChannels::MaxChannels)
        refusal = WebApi::error(503, QStringLiteral("too many open pages"));
    else {
        // A socket marked live is skipped by the listener's idle sweep, so an open page may stay
        // silent.
        WebListener::markLive(socket);
        return true;
    }
    reply(request, socket, refusal);
    // This tells the missingHandler() call that follows the refusal to send nothing more.
    m_answered = true;
    return false;
}

void WebServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // exchange() clears the flag, so only the one call right after a refusal is skipped, and later
    // unknown paths get 404 again.
    if (std::exchange(m_answered, false))
        return;
    reply(request, socket, WebApi::error(404, QStringLiteral("no such page")));
}

void WebServer::takeWebSockets()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        // A null socket ends the loop even if more are reported pending.
        if (!socket)
            break;
        // add() closes the socket itself if MaxChannels are open by now.
        m_live->add(std::move(socket));
    }
}

void WebServer::servePage(const QHttpServerRequest &request, QTcpSocket *socket,
                          const QString &file, const QByteArray &type)
{
    // The page files answer only GET; HEAD or POST gets 405 with Allow: GET.
    if (request.method() != QHttpServerRequest::Method::Get) {
        WebReply refused = WebApi::error(405, QStringLiteral("only GET is allowed here"));
        refused.allow = "GET";
        reply(request, socket, refused);
        return;
    }
    QFile resource(file);
    // An unreadable resource is answered like an unknown page, 404, since m_answered is false
    // here.
    if (!resource.open(QIODevice::ReadOnly))
        return missingHandler(request, socket);
    QByteArray content = resource.readAll();
    // The page learns it is read-only from this attribute. If the file lacks the exact text, the
    // content is served unchanged.
    if (m_api.isReadOnly())
        content.replace("data-readonly=\"false\"", "data-readonly=\"true\"");
    makeResponder(request, socket)
        .write(content, { { "Content-Type", type }, { "Cache-Control", "no-cache" } });
}

void WebServer::serveApi(const QHttpServerRequest &request, QTcpSocket *socket)
{
    reply(request, socket,
          m_api.handle(methodName(request.method()), request.url().path(), request.body()));
}

void WebServer::reply(const QHttpServerRequest &request, QTcpSocket *socket, const WebReply &reply)
{
    const QByteArray body = QJsonDocument(reply.body).toJson(QJsonDocument::Compact);
    auto responder = makeResponder(request, socket);
    // reply.status holds the HTTP code itself, such as 403, 405 or 503, cast to Qt's enum.
    const auto status = Status(reply.status);
    // Only replies with allowed methods set, the 405 ones, carry an Allow header.
    if (!reply.allow.isEmpty())
        responder.write(body,
                        { { "Content-Type", "application/json" },
                          { "Cache-Control", "no-store" },
                          { "Allow", reply.allow } },
                        status);
    else
        responder.write(body,
                        { { "Content-Type", "application/json" }, { "Cache-Control", "no-store" } },
                        status);
}

} // namespace ferrolink
