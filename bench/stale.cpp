// Stale requests after a stall: a control writes as fast as it can for a
// while to the running halvex, stopped meanwhile (SIGSTOP), which then goes
// on (SIGCONT); counted at the interface library (the simulated interface
// counts every call) is how many of those writes it still carries out.
#include "benchsupport.h"
#include "delay.h"
#include "simulatedinterface.h"

#include <sorvel.h>

#include <QApplication>
#include <QTcpSocket>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <csignal>
#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double DrainSeconds = 60.0;
constexpr int WriteBytes = 4; // "255S"

// Bytes the system holds on the socket: all unacknowledged, and unsent.
long systemQueue(qintptr descriptor, unsigned long request)
{
    int bytes = -1;
    return ::ioctl(int(descriptor), request, &bytes) == 0 ? bytes : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const double stallSeconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const long halvex = bench::halvexPid();
    if (halvex <= 0) {
        std::fprintf(stderr, "HALVEX_PID names no halvex\n");
        return 1;
    }
    ferrolink::SimulatedInterface interface;
    Sorvel control;
    control.IP(QStringLiteral("127.0.0.1"));
    auto *socket = control.findChild<QTcpSocket *>(QStringLiteral("Winsock1"));
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        std::fprintf(stderr, "not connected\n");
        return 1;
    }

    ::kill(pid_t(halvex), SIGSTOP);
    const uint32_t before = interface.changes();
    long written = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::duration<double>(stallSeconds)) {
        qint16 value = 255;
        control.Ausgabe(value);
        if (++written % 1000 == 0)
            QCoreApplication::processEvents();
    }
    const qint64 inControl = socket->bytesToWrite();
    const long inFlight = systemQueue(socket->socketDescriptor(), SIOCOUTQ);
    const long unsent = systemQueue(socket->socketDescriptor(), SIOCOUTQNSD);
    ::kill(pid_t(halvex), SIGCONT);

    uint32_t seen = interface.changes();
    auto lastProgress = Clock::now();
    while (Clock::now() - lastProgress < std::chrono::seconds(2)
           && Clock::now() - start < std::chrono::duration<double>(stallSeconds + DrainSeconds)) {
        ferrolink::delay(0.01f);
        const uint32_t now = interface.changes();
        if (now != seen) {
            seen = now;
            lastProgress = Clock::now();
        }
    }
    const long arrived = long(seen - before);
    // A read behind them, now that they have gone through.
    const auto readStart = Clock::now();
    control.Eingabe();
    const double readMs
        = std::chrono::duration<double, std::milli>(Clock::now() - readStart).count();

    std::printf("Stale writes after halvex was stopped for %.0f s while a control wrote \"255S\"\n",
                stallSeconds);
    std::printf("%-44s %12s\n", "", "KiB");
    std::printf("%-44s %12.1f\n", "queued by the control (Qt's buffer)", inControl / 1024.0);
    std::printf("%-44s %12.1f\n", "in the control's system buffer, unsent", unsent / 1024.0);
    std::printf("%-44s %12.1f\n", "in the control's system buffer, in all", inFlight / 1024.0);
    std::printf("%-44s %12.1f\n", "carried out once halvex went on", arrived * WriteBytes / 1024.0);
    std::printf("writes made: %ld, carried out after the stall: %ld; a read after them: %.1f ms\n",
                written, arrived, readMs);
    std::printf("goal: at most 256 KiB carried out after the stall: %s\n",
                arrived * WriteBytes <= 256 * 1024 ? "met" : "MISSED");
    control.simuliert();
    return 0;
}
