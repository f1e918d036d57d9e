// halvex's web panel: the page, its JSON API and its live channel, over HTTP.
#ifndef FERROLINK_WEBSERVER_H
#define FERROLINK_WEBSERVER_H

#include "allowlist.h"
#include "webapi.h"

#include <QAbstractHttpServer>
#include <QHostAddress>

namespace ferrolink {

class BoxState;
class LiveChannels;
class WebListener;

// The web panel, on Qt's HTTP server. It serves the page at "/" (with its
// script and style, from the program's resources), the JSON API of WebApi
// under "/api/", and at "/live" a WebSocket that pushes the box's state to
// the page as it changes (LiveChannels).
//
// A client outside the allow list gets 403 and nothing else (a WebSocket is
// closed at once). Read-only, the page shows the lamps without letting them
// be clicked and every write is refused with 403.
//
// All of the HTTP server's own interface is used here and nowhere else.
class WebServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    explicit WebServer(BoxState &box, const QString &name, QObject *parent = nullptr);
    ~WebServer() override;

    void setAllowList(const AllowList &allowList) { m_allowList = allowList; }
    void setReadOnly(bool readOnly) { m_api.setReadOnly(readOnly); }

    // Listens on `address`:`port` (port 0: any free port). False when it
    // cannot, `error` then says why.
    bool start(const QHostAddress &address, quint16 port, QString *error = nullptr);
    quint16 port() const;
    LiveChannels &live() { return *m_live; }
    WebListener &listener() { return *m_listener; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    bool acceptLive(const QHttpServerRequest &request, QTcpSocket *socket, bool allowed);
    void takeWebSockets();
    void servePage(const QHttpServerRequest &request, QTcpSocket *socket, const QString &file,
                   const QByteArray &type);
    void serveApi(const QHttpServerRequest &request, QTcpSocket *socket);
    void reply(const QHttpServerRequest &request, QTcpSocket *socket, const WebReply &reply);

    WebApi m_api;
    AllowList m_allowList;
    WebListener *m_listener = nullptr;
    LiveChannels *m_live = nullptr;
    // The request handleRequest() refused has been answered.
    bool m_answered = false;
};

} // namespace ferrolink

#endif
