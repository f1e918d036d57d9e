// Helps bench/web.py measure the web panel on one clock:
//   bench_webhelper echo      a bare Qt WebSocket server on 127.0.0.1 that
//                             echoes every message; prints its port
//   bench_webhelper inputs    for each line "N" on stdin sets the simulated
//                             interface's inputs to N and prints the wall
//                             clock (CLOCK_REALTIME, ms) just after
#include "simulatedinterface.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <time.h>

namespace {

int echo(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QWebSocketServer server(QStringLiteral("echo"), QWebSocketServer::NonSecureMode);
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&server] {
        QWebSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                         [socket](const QString &text) { socket->sendTextMessage(text); });
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    });
    std::printf("%d\n", server.serverPort());
    std::fflush(stdout);
    return app.exec();
}

int inputs()
{
    ferrolink::SimulatedInterface interface;
    if (!interface.valid())
        return 1;
    std::string line;
    while (std::getline(std::cin, line)) {
        interface.setInputs(uint8_t(std::stoi(line)));
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        std::printf("%.3f\n", double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && !std::strcmp(argv[1], "echo"))
        return echo(argc, argv);
    if (argc == 2 && !std::strcmp(argv[1], "inputs"))
        return inputs();
    std::fputs("usage: bench_webhelper echo | inputs\n", stderr);
    return 2;
}
