// The MQTT bridge's settings: the broker's URL taken apart, the box's default name.
#include "mqttoptions.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

namespace ferrolink {

QString MqttOptions::setUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")))
        return QStringLiteral("not a broker's URL (mqtt://[USER@]HOST[:PORT] or mqtts://...)");
    if (url.host().isEmpty())
        return QStringLiteral("no host");
    // A password in the URL is refused rather than ignored, so that it does not end up on a
    // command line.
    if (!url.password().isEmpty())
        return QStringLiteral("no password in the URL: use FERROLINK_MQTT_PASSWORD or "
                              "--mqtt-password-file");
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return QStringLiteral("no path after the host");
    tls = scheme == QLatin1String("mqtts");
    host = url.host();
    const int given = url.port();
    if (given == 0)
        return QStringLiteral("port 0");
    port = given > 0 ? quint16(given) : (tls ? TlsPort : PlainPort);
    user = url.userName();
    return {};
}

QString MqttOptions::defaultName()
{
    QString name = QSysInfo::machineHostName().toLower();
    // For example, "My.Host" becomes "my-host". The result holds only a-z, 0-9, _ and -, is cut to
    // 64 characters and is never empty, so it always passes isValidName().
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9_-]")), QStringLiteral("-"));
    return name.isEmpty() ? QStringLiteral("box") : name.left(64);
}

bool MqttOptions::isValidName(const QString &name)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return valid.match(name).hasMatch();
}

QString MqttOptions::readPasswordFile(const QString &fileName, QString *problem)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return {};
    }
    // A password is one line: more than that is not read.
    QByteArray line = file.readLine(4096);
    // Both LF and CRLF line ends are stripped. An empty file gives "" with `problem` left
    // untouched.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace ferrolink
