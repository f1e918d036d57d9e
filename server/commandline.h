// halvex's command line: --help, --version, --allow, --interface, --release-on-close,
// --port, the MQTT options and --http.
#ifndef FERROLINK_COMMANDLINE_H
#define FERROLINK_COMMANDLINE_H

#include "allowlist.h"
#include "interfacesetting.h"
#include "mqttoptions.h"
#include "protocol.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

namespace ferrolink {

// What halvex is asked to do by its arguments (after Qt has taken its own
// options such as -platform): run, possibly serving only the networks of
// --allow and listening again as soon as a client closes its connection
// (--release-on-close), show its usage or its version, or refuse a usage
// error. Without arguments it runs as it always did.
class CommandLine
{
public:
    enum Action { Run, ShowHelp, ShowVersion, UsageError };

    // Exit status of a usage error, as with the system's own commands.
    static constexpr int UsageErrorStatus = 2;

    // `arguments` starts with the program's name.
    explicit CommandLine(const QStringList &arguments);

    Action action() const { return m_action; }
    // The usage, the version line or the one-line hint of a usage error.
    QString text() const { return m_text; }
    const AllowList &allowList() const { return m_allowList; }
    // The interface library to serve: --interface, else FERROLINK_INTERFACE.
    const InterfaceSetting &interfaceSetting() const { return m_interface; }
    bool releaseOnClose() const { return m_releaseOnClose; }
    // The TCP port to serve clients on: --port, else 2001; 0 serves none.
    quint16 port() const { return m_port; }
    // The MQTT bridge's settings: none without --mqtt.
    const std::optional<MqttOptions> &mqtt() const { return m_mqtt; }

    // The web panel (--http [ADDRESS:]PORT, --http-readonly).
    bool http() const { return m_http; }
    QHostAddress httpAddress() const { return m_httpAddress; }
    quint16 httpPort() const { return m_httpPort; }
    bool httpReadOnly() const { return m_httpReadOnly; }

    // Prints the text of an action other than Run (a usage error on stderr,
    // the rest on stdout) and returns the program's exit status for it.
    int report() const;

private:
    void fail(const QString &program, const QString &problem);
    bool readPort(const QString &program, const QString &text);

    Action m_action = Run;
    QString m_text;
    AllowList m_allowList;
    InterfaceSetting m_interface = InterfaceSetting::fromEnvironment();
    bool m_releaseOnClose = false;
    quint16 m_port = protocol::Port;
    std::optional<MqttOptions> m_mqtt;
    bool m_http = false;
    QHostAddress m_httpAddress = QHostAddress(QHostAddress::Any);
    quint16 m_httpPort = 0;
    bool m_httpReadOnly = false;
};

} // namespace ferrolink

#endif
