// halvex: serves the Ferrolink interface of this PC to one client at a time
// over TCP port 2001 and shows in its window whom it serves and what it does.
#include "boxstate.h"
#include "commandline.h"
#include "error.h"
#include "eventlog.h"
#include "halvex.h"
#include "interfacedescription.h"
#include "interfacelibrary.h"
#include "interfacemonitor.h"
#include "mqttbridge.h"
#include "signalwatcher.h"
#include "webserver.h"
#include "windowparts.h"

#include <QApplication>
#include <QDialog>
#include <QSysInfo>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// A PC without a screen still serves: with no display to connect to, the
// program runs on Qt's offscreen platform (unless a platform was chosen).
void chooseOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Each request is a wake-up of the event loop, a read and a reply: Qt's own
// dispatcher does that with fewer system calls than the GLib one, whose
// wake-ups each cost a write and a read of its own. Only this process is
// affected; an explicit QT_NO_GLIB (even empty) is left as it is.
void chooseQtEventDispatcher()
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}

void tellWhenWindowless()
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        std::fputs("halvex runs without a window; Ctrl+C ends it.\n", stderr);
}

// A setting that chooses no interface, or that the library chosen refuses,
// is not mended by waiting or restarting: said at once (with a display also
// in a box) and ended with the status of a usage error. Other failures to
// load are the window's to report, as they always were.
int refuseBadSetting(ferrolink::InterfaceLibrary &library)
{
    try {
        library.load();
    } catch (const ferrolink::Error &error) {
        if (error.number() != ferrolink::Error::BadInterfaceSetting)
            return 0;
        ferrolink::showFatalError(nullptr, QStringLiteral("Ferrolink-Server"),
                                  QString::fromStdString(error.describe()));
        return ferrolink::CommandLine::UsageErrorStatus;
    }
    return 0;
}

// A log line to a closed stderr (the reader of a service's log went away)
// fails instead of ending the program with a signal that a service manager
// does not take for a failure to restart after.
void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

// The web panel of --http on the window's box; nothing without --http. A
// port that cannot be listened on ends the program (status 1).
std::unique_ptr<ferrolink::WebServer> startWebPanel(const ferrolink::CommandLine &commandLine,
                                                    ferrolink::Halvex &window,
                                                    ferrolink::EventLog &log, int *status)
{
    if (!commandLine.http() || window.hasEnded())
        return nullptr;
    // One box, one name: with --mqtt the page shows the name the broker knows.
    const QString name
        = commandLine.mqtt() ? commandLine.mqtt()->name : QSysInfo::machineHostName();
    auto web = std::make_unique<ferrolink::WebServer>(window.box(), name);
    web->setAllowList(commandLine.allowList());
    web->setReadOnly(commandLine.httpReadOnly());
    QString error;
    if (!web->start(commandLine.httpAddress(), commandLine.httpPort(), &error)) {
        log.write(QStringLiteral("The web panel cannot listen on port %1: %2")
                      .arg(commandLine.httpPort())
                      .arg(error));
        *status = EXIT_FAILURE;
        return nullptr;
    }
    log.write(QStringLiteral("Web panel on port %1%2")
                  .arg(web->port())
                  .arg(commandLine.httpReadOnly() ? QStringLiteral(", read-only") : QString()));
    return web;
}

void closeOpenBox()
{
    if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        box->reject();
}

// With --mqtt, the box is also published to a broker, connected in the background.
std::unique_ptr<ferrolink::MqttBridge> startBridge(const ferrolink::CommandLine &commandLine,
                                                   ferrolink::Halvex &window,
                                                   ferrolink::EventLog &log)
{
    if (!commandLine.mqtt() || window.hasEnded())
        return nullptr;
    auto bridge = std::make_unique<ferrolink::MqttBridge>(window.box(), *commandLine.mqtt());
    QObject::connect(bridge.get(), &ferrolink::MqttBridge::logged, &log,
                     &ferrolink::EventLog::write);
    bridge->start();
    return bridge;
}

} // namespace

int main(int argc, char *argv[])
{
    ignoreBrokenPipes();
    chooseOffscreenWithoutDisplay();
    chooseQtEventDispatcher();
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(FERROLINK_VERSION));
    // Qt has taken its own options (-platform, -style, ...) out of these.
    const ferrolink::CommandLine commandLine(QCoreApplication::arguments());
    if (commandLine.action() != ferrolink::CommandLine::Run)
        return commandLine.report();
    // The window ends the program itself, with the status of how it ended.
    QApplication::setQuitOnLastWindowClosed(false);
    tellWhenWindowless();

    // Before the window: a signal that comes early waits in the event loop.
    ferrolink::SignalWatcher signalWatcher;
    // Also before the window's start-up: a signal while the box of an error
    // is open closes the box, and the window then ends as after the error.
    QObject::connect(&signalWatcher, &ferrolink::SignalWatcher::terminationRequested, &app,
                     &closeOpenBox);
    ferrolink::InterfaceLibrary library(commandLine.interfaceSetting());
    if (const int status = refuseBadSetting(library))
        return status;
    ferrolink::Halvex window(library, ferrolink::Clock::monotonic(), commandLine.port());
    window.setAllowList(commandLine.allowList());
    window.setReleaseOnClose(commandLine.releaseOnClose());
    window.box().setInterfaceDescription(
        ferrolink::describeInterface(commandLine.interfaceSetting()));
    ferrolink::EventLog log;
    QObject::connect(&window, &ferrolink::Halvex::logged, &log, &ferrolink::EventLog::write);
    QObject::connect(&signalWatcher, &ferrolink::SignalWatcher::terminationRequested, &window,
                     &ferrolink::Halvex::Ende_Click);
    const auto bridge = startBridge(commandLine, window, log);
    // Before the program ends, the bridge says "offline" on the broker.
    QObject::connect(&window, &ferrolink::Halvex::ended, &app, [&bridge](int status) {
        if (bridge)
            bridge->finish();
        QCoreApplication::exit(status);
    });
    int webStatus = 0;
    const auto web = startWebPanel(commandLine, window, log, &webStatus);
    if (webStatus)
        return webStatus;
    ferrolink::InterfaceMonitor monitor(library);
    QObject::connect(&monitor, &ferrolink::InterfaceMonitor::logged, &log,
                     &ferrolink::EventLog::write);
    if (!window.hasEnded()) {
        window.show();
        // After FINDHARD: what stands in the way is said at once, and in a
        // box when there is a display; the server serves on meanwhile.
        monitor.start();
        if (!monitor.trouble().isEmpty())
            ferrolink::showTrouble(&window, window.windowTitle(), monitor.trouble());
    }
    return app.exec();
}
