// Reads halvex's command line with QCommandLineParser.
#include "commandline.h"

#include "mqttcommandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace ferrolink {

namespace {

// The helpers here belong to no QObject, so they translate under the context
// "ferrolink::CommandLine" themselves.
QString tr(const char *text)
{
    return QCoreApplication::translate("ferrolink::CommandLine", text);
}

QString description()
{
    return tr("Serves the Ferrolink interface of this PC over TCP port 2001 to one client at a\n"
              "time and shows in its window whom it serves and what it does. Without a display\n"
              "it runs without a window.\n"
              "\n"
              "It writes one line to standard error for every connection, refusal, drop,\n"
              "reset and self-test, for trouble the interface library reports (and its\n"
              "end), for its end and for an error that ends it; started by systemd, these\n"
              "lines go to the journal (journalctl --user -u halvex).\n"
              "\n"
              "With --mqtt it also publishes the interface to an MQTT broker, for many\n"
              "consumers at once (topics ferrolink/NAME/..., Home Assistant's discovery).\n"
              "\n"
              "The interface is chosen with --interface or the variable FERROLINK_INTERFACE\n"
              "(the same values); without either it is the simulated one.\n"
              "\n"
              "It ends with Datei > Ende, when its window is closed, with Ctrl+C or with\n"
              "SIGTERM (systemctl --user stop halvex).\n"
              "\n"
              "Qt's own options, such as -platform offscreen, are understood as well.");
}

// "[ADDRESS:]PORT" of --http ("8080", "127.0.0.1:8080", "[::1]:8080").
bool parseHttp(const QString &text, QHostAddress *address, quint16 *port, QString *why)
{
    // The last colon splits host from port, so the colons inside an IPv6 address stay with the
    // host: "[::1]:8080" splits into "[::1]" and "8080". Without any colon the address stays as
    // the caller set it (all addresses).
    const int colon = text.lastIndexOf(u':');
    if (colon >= 0) {
        QString host = text.left(colon);
        // Only a bracketed host is unwrapped: "[::1]" becomes "::1" before it is parsed.
        if (host.startsWith(u'[') && host.endsWith(u']'))
            host = host.mid(1, host.size() - 2);
        if (!address->setAddress(host)) {
            *why = tr("'%1' is no IP address").arg(host);
            return false;
        }
    }
    bool ok = false;
    const uint number = text.mid(colon + 1).toUInt(&ok);
    // Unlike --port, port 0 is refused here: a web panel on port 0 would serve nothing.
    if (!ok || number == 0 || number > 65535) {
        *why = tr("the port must be a number from 1 to 65535");
        return false;
    }
    *port = quint16(number);
    return true;
}

} // namespace

CommandLine::CommandLine(const QStringList &arguments)
{
    // The program's name in every message is the file name of the first argument
    // ("/usr/bin/halvex" gives "halvex"), or "halvex" when there are no arguments.
    const QString program = QFileInfo(arguments.value(0, QStringLiteral("halvex"))).fileName();
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    // Not addHelpOption(): its --help-all would list Qt's own options, which
    // helpText() cannot show.
    const QCommandLineOption help({ QStringLiteral("h"), QStringLiteral("help") },
                                  tr("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption allow(
        QStringLiteral("allow"),
        tr("Serve only clients from <network>: an address (192.168.0.7, ::1) or a network "
           "(192.168.0.0/24, fd00::/8). May be given more than once. Without it every "
           "client is served."),
        tr("network"));
    parser.addOption(allow);
    const QCommandLineOption interface(
        { QStringLiteral("i"), QStringLiteral("interface") },
        tr("Serve the interface <spec>: simulated (the default), firmata (the first Firmata "
           "board found on a USB serial port), firmata:DEVICE (the board on DEVICE, e.g. "
           "/dev/serial/by-id/...; the user must be in the group dialout), or the path of an "
           "interface library ending in .so. Wins over the variable FERROLINK_INTERFACE."),
        tr("spec"));
    parser.addOption(interface);
    const QCommandLineOption releaseOnClose(
        QStringLiteral("release-on-close"),
        tr("When a client closes its connection without saying goodbye, listen again at once "
           "instead of 10 to 15 seconds later."));
    parser.addOption(releaseOnClose);
    const QCommandLineOption port(
        QStringLiteral("port"),
        tr("Serve TCP clients on <port> instead of 2001; 0 serves none (a box reached only "
           "through MQTT)."),
        tr("port"));
    parser.addOption(port);
    MqttCommandLine mqtt;
    mqtt.addTo(parser);
    const QCommandLineOption http(
        QStringLiteral("http"),
        tr("Also serve a web panel and its JSON API at [<address>:]<port> (e.g. 8080, "
           "127.0.0.1:8080); without an address on all addresses. The panel has no login: "
           "on an untrusted network use --allow or a loopback address."),
        tr("[address:]port"));
    parser.addOption(http);
    const QCommandLineOption httpReadOnly(
        QStringLiteral("http-readonly"),
        tr("The web panel only shows the box: its writes are refused."));
    parser.addOption(httpReadOnly);

    // Each check below ends the constructor at its first problem. m_action stays Run only when
    // every check passes.
    if (!parser.parse(arguments)) {
        fail(program, parser.errorText());
        return;
    }
    // Help and version are looked at before any option's value, so "--help --port x" shows the
    // usage and no error.
    if (parser.isSet(help)) {
        m_action = ShowHelp;
        m_text = parser.helpText();
        return;
    }
    if (parser.isSet(version)) {
        m_action = ShowVersion;
        m_text = program + QLatin1Char(' ') + QCoreApplication::applicationVersion() + u'\n';
        return;
    }
    // halvex takes options only: the first positional argument is named in the error.
    if (!parser.positionalArguments().isEmpty()) {
        fail(program, tr("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
        return;
    }
    if (parser.isSet(interface)) {
        // --interface replaces the setting m_interface took from FERROLINK_INTERFACE; without the
        // option, that setting stands unchecked here.
        m_interface = InterfaceSetting::parse(parser.value(interface).toStdString(), "--interface");
        if (!m_interface.isValid()) {
            fail(program, QString::fromStdString(m_interface.problem()) + u'.');
            return;
        }
    }
    m_releaseOnClose = parser.isSet(releaseOnClose);
    // readPort has already set the usage error when it returns false.
    if (parser.isSet(port) && !readPort(program, parser.value(port)))
        return;
    // mqtt.read answers an empty text when its options are fine.
    if (const QString problem = mqtt.read(parser); !problem.isEmpty()) {
        fail(program, problem);
        return;
    }
    m_mqtt = mqtt.options();
    m_http = parser.isSet(http);
    m_httpReadOnly = parser.isSet(httpReadOnly);
    QString why;
    if (m_http && !parseHttp(parser.value(http), &m_httpAddress, &m_httpPort, &why)) {
        fail(program, tr("--http %1: %2.").arg(parser.value(http), why));
        return;
    }
    // This is checked only after --http has been read, so a bad --http value is reported first.
    if (m_httpReadOnly && !m_http) {
        fail(program, tr("--http-readonly needs --http."));
        return;
    }
    // Networks are added in the order given; the first one the allow list refuses ends the run
    // with its reason.
    for (const QString &network : parser.values(allow)) {
        QString why;
        if (!m_allowList.add(network, &why)) {
            fail(program, tr("--allow %1: %2.").arg(network, why));
            return;
        }
    }
}

void CommandLine::fail(const QString &program, const QString &problem)
{
    m_action = UsageError;
    // Every problem text ends with its own full stop, so the line reads "halvex: Unexpected
    // argument 'x'. Try 'halvex --help'.", with the program's name in both places.
    m_text = tr("%1: %2 Try '%1 --help'.\n").arg(program, problem);
}

bool CommandLine::readPort(const QString &program, const QString &text)
{
    bool number = false;
    // toUInt refuses a sign, so "-1" fails here just as "abc" does. Port 0 passes and serves no
    // TCP client.
    const uint value = text.toUInt(&number);
    if (!number || value > 65535) {
        fail(program, tr("--port %1: not a port from 0 to 65535.").arg(text));
        return false;
    }
    m_port = quint16(value);
    return true;
}

int CommandLine::report() const
{
    // toLocal8Bit converts the text to the terminal's local encoding before it is printed.
    const QByteArray text = m_text.toLocal8Bit();
    // A usage error goes to stderr with status 2; the usage and the version go to stdout with
    // EXIT_SUCCESS. The stream is flushed at once, so the text is out before the program returns
    // this status.
    std::fputs(text.constData(), m_action == UsageError ? stderr : stdout);
    std::fflush(m_action == UsageError ? stderr : stdout);
    return m_action == UsageError ? UsageErrorStatus : EXIT_SUCCESS;
}

} // namespace ferrolink
