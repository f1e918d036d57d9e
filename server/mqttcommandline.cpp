// Reads halvex's MQTT options into the bridge's settings.
#include "mqttcommandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace ferrolink {

namespace {

QString tr(const char *text)
{
    // The context is the class's qualified name, so these texts translate under the same context
    // as a tr() inside MqttCommandLine would.
    return QCoreApplication::translate("ferrolink::MqttCommandLine", text);
}

} // namespace

MqttCommandLine::MqttCommandLine()
    : m_url(QStringLiteral("mqtt"),
            tr("Also publish the interface to the MQTT broker at <url>: mqtt://[USER@]HOST[:PORT] "
               "(port 1883) or mqtts://... for TLS (port 8883). A password is taken from the "
               "variable FERROLINK_MQTT_PASSWORD or --mqtt-password-file."),
            tr("url")),
      m_name(QStringLiteral("mqtt-name"),
             tr("Name the box <name> on MQTT (topics ferrolink/<name>/...); a-z, A-Z, 0-9, _ "
                "and -. Default: the host name in lower case."),
             tr("name")),
      m_caFile(QStringLiteral("mqtt-cafile"),
               tr("With mqtts://, trust the certificates in <file> instead of the system's."),
               tr("file")),
      m_passwordFile(QStringLiteral("mqtt-password-file"),
                     tr("Take the broker's password from the first line of <file>."), tr("file")),
      m_discovery(QStringLiteral("mqtt-discovery"),
                  tr("Publish Home Assistant's discovery configs under <prefix> "
                     "(default homeassistant), or not at all with 'off'."),
                  tr("prefix")),
      m_poll(QStringLiteral("mqtt-poll"),
             tr("Look at the inputs every <ms> milliseconds (default 50, 1 to 60000)."), tr("ms"))
{
}

void MqttCommandLine::addTo(QCommandLineParser &parser) const
{
    // The options are registered once each, in this order, so help lists them this way.
    for (const QCommandLineOption *option :
         { &m_url, &m_name, &m_caFile, &m_passwordFile, &m_discovery, &m_poll })
        parser.addOption(*option);
}

QString MqttCommandLine::read(const QCommandLineParser &parser)
{
    // Without --mqtt, m_options is left as it was. The first companion option found, in this
    // order, is the one reported. For example, --mqtt-poll alone gives "--mqtt-poll needs
    // --mqtt.", using the option's first name.
    if (!parser.isSet(m_url)) {
        for (const QCommandLineOption *option :
             { &m_name, &m_caFile, &m_passwordFile, &m_discovery, &m_poll }) {
            if (parser.isSet(*option))
                return tr("--%1 needs --mqtt.").arg(option->names().constFirst());
        }
        return {};
    }
    MqttOptions options;
    // setUrl() fills in the scheme, user, host and TLS flag that the later checks rely on, such as
    // options.tls and options.user. A non-empty answer is the reason the URL was refused.
    const QString problem = options.setUrl(parser.value(m_url));
    if (!problem.isEmpty())
        return tr("--mqtt %1: %2.").arg(parser.value(m_url), problem);
    const QString extras = readExtras(parser, options);
    if (!extras.isEmpty())
        return extras;
    // The options are stored only after every check has passed, so a failing read() leaves
    // m_options as it was.
    m_options = options;
    return {};
}

QString MqttCommandLine::readExtras(const QCommandLineParser &parser, MqttOptions &options) const
{
    // The default name goes through the same check as a given one.
    options.name = parser.isSet(m_name) ? parser.value(m_name) : MqttOptions::defaultName();
    if (!MqttOptions::isValidName(options.name))
        return tr("--mqtt-name %1: use 1 to 64 of a-z, A-Z, 0-9, _ and -.").arg(options.name);
    if (parser.isSet(m_caFile) && !options.tls)
        return tr("--mqtt-cafile needs an mqtts:// URL.");
    options.caFile = parser.value(m_caFile);
    // The environment variable is read first. A password file, when given and readable, replaces
    // it.
    options.password = qEnvironmentVariable(MqttOptions::PasswordVariable);
    if (parser.isSet(m_passwordFile)) {
        QString why;
        options.password = MqttOptions::readPasswordFile(parser.value(m_passwordFile), &why);
        if (!why.isEmpty())
            return tr("--mqtt-password-file %1: %2.").arg(parser.value(m_passwordFile), why);
    }
    // This is checked after both sources, so a password from either one needs USER@ in the URL.
    if (!options.password.isEmpty() && options.user.isEmpty())
        return tr("a password needs a user: mqtt://USER@HOST.");
    if (parser.isSet(m_discovery)) {
        const QString prefix = parser.value(m_discovery);
        // "off" stores an empty prefix but passes the check below, because the check tests the
        // text as given. An empty --mqtt-discovery= is refused. The wildcards + and #, and a slash
        // at either end, are refused too.
        options.discoveryPrefix = prefix == QLatin1String("off") ? QString() : prefix;
        if (prefix.isEmpty() || prefix.contains(u'+') || prefix.contains(u'#')
            || prefix.startsWith(u'/') || prefix.endsWith(u'/'))
            return tr("--mqtt-discovery %1: not a topic prefix.").arg(prefix);
    }
    if (parser.isSet(m_poll)) {
        bool number = false;
        options.poll = parser.value(m_poll).toInt(&number);
        // toInt() fails on "50ms" or "", leaving `number` false. "0" and "60001" parse as numbers
        // but fall outside 1..60000.
        if (!number || options.poll < 1 || options.poll > 60000)
            return tr("--mqtt-poll %1: not a number of milliseconds from 1 to 60000.")
                .arg(parser.value(m_poll));
    }
    return {};
}

} // namespace ferrolink
