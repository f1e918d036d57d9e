// The web panel's JSON API over the box's one state.
#include "webapi.h"

#include "boxstate.h"
#include "error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace ferrolink {

namespace {

const QString StatePath = QStringLiteral("/api/state");
const QString OutputsPath = QStringLiteral("/api/outputs");

template<typename T> QJsonValue orNull(const std::optional<T> &value)
{
    // The value is converted to int; nullopt becomes JSON null.
    return value ? QJsonValue(int(*value)) : QJsonValue(QJsonValue::Null);
}

// The one field `key` of `request`, as an integer 0..255 (nullopt if not).
std::optional<int> byteField(const QJsonObject &request, const QString &key)
{
    const QJsonValue value = request.value(key);
    // Exactly one field is allowed: {"value": 3, "x": 1} and {"value": "3"} both give nullopt.
    if (request.size() != 1 || !value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // 3.5 fails the floor test and 256 the range; 0 and 255 pass.
    if (number != std::floor(number) || number < 0 || number > 255)
        return std::nullopt;
    return int(number);
}

// The number after `prefix` + "/" in `path`, or -1.
int indexAfter(const QString &path, const QString &prefix)
{
    // Only one digit may follow the slash. "/api/outputs/10", "/api/outputs/" and
    // "/api/outputsX/1" all give -1.
    static const QRegularExpression digit(QStringLiteral("^/([0-9])$"));
    if (!path.startsWith(prefix))
        return -1;
    const auto match = digit.match(QStringView(path).mid(prefix.size()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

int outputLine(const QString &path)
{
    const int line = indexAfter(path, OutputsPath);
    // indexAfter() yields 0..9, and 8 and 9 are cut here.
    return line <= 7 ? line : -1;
}

int analogChannel(const QString &path)
{
    const int channel = indexAfter(path, QStringLiteral("/api/analog-outputs"));
    // Channels are numbered from 1, so "/api/analog-outputs/0" is no resource.
    return channel >= 1 && channel <= BoxState::AnalogChannels ? channel : -1;
}

} // namespace

WebApi::WebApi(BoxState &box, const QString &name) : m_box(box), m_name(name) { }

QJsonObject WebApi::state() const
{
    // While the library reports trouble, what was read before is no reading.
    const bool trouble = !m_box.trouble().isEmpty();
    // During trouble the inputs and the analog readings are null, while outputs and analog outputs
    // are still reported.
    const auto inputs = trouble ? std::nullopt : m_box.inputs();
    QJsonArray analog, analogOutputs;
    for (int channel = 1; channel <= BoxState::AnalogChannels; ++channel) {
        analog.append(trouble ? QJsonValue() : orNull(m_box.analog(channel)));
        analogOutputs.append(orNull(m_box.analogOutput(channel)));
    }
    const QString client = m_box.client();
    // Only the low 8 bits of the inputs are reported.
    return {
        { QStringLiteral("name"), m_name },
        { QStringLiteral("interface"), m_box.interfaceDescription() },
        { QStringLiteral("inputs"), inputs ? QJsonValue(*inputs & 0xff) : QJsonValue() },
        { QStringLiteral("analog"), analog },
        { QStringLiteral("outputs"), orNull(m_box.outputs()) },
        { QStringLiteral("analogOutputs"), analogOutputs },
        { QStringLiteral("client"), client.isEmpty() ? QJsonValue() : QJsonValue(client) },
    };
}

WebReply WebApi::handle(const QByteArray &method, const QString &path, const QByteArray &body)
{
    const bool isState = path == StatePath;
    // The path is checked before the method, so DELETE /api/nope answers 404, while GET
    // /api/outputs answers 405 with Allow: PUT.
    if (!isState && path != OutputsPath && outputLine(path) < 0 && analogChannel(path) < 0)
        return error(404, QStringLiteral("no such resource: %1").arg(path));
    const QByteArray allowed = isState ? "GET" : "PUT";
    if (method != allowed) {
        WebReply reply = error(405, QStringLiteral("%1 is not allowed here").arg(method));
        reply.allow = allowed;
        return reply;
    }
    if (isState) {
        // GET is answered even on a read-only panel, and look() runs before the state is built.
        m_box.look();
        return { 200, state(), {} };
    }
    // Read-only is checked before the body's size and JSON, so a read-only panel answers 403 even
    // to a malformed write.
    if (m_readOnly)
        return error(403, QStringLiteral("this panel is read-only"));
    if (body.size() > MaxBody)
        return error(413, QStringLiteral("the body is over %1 bytes").arg(MaxBody));
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject())
        return error(400, QStringLiteral("the body is no JSON object"));
    return write(path, document.object());
}

WebReply WebApi::error(int status, const QString &text)
{
    return { status, { { QStringLiteral("error"), text } }, {} };
}

WebReply WebApi::write(const QString &path, const QJsonObject &request)
{
    // The new state answered has the inputs too, even before anyone looked.
    if (!m_box.inputs())
        m_box.look();
    // Only Error from the box becomes 503, carrying its description.
    try {
        if (path == OutputsPath)
            return writeOutputs(request);
        if (const int line = outputLine(path); line >= 0)
            return writeOutput(line, request);
        // Only analog-output paths reach this point, because handle() let through no other path;
        // the channel is therefore 1..AnalogChannels.
        return writeAnalogOutput(analogChannel(path), request);
    } catch (const Error &failure) {
        return error(503, QString::fromStdString(failure.describe()));
    }
}

WebReply WebApi::writeOutputs(const QJsonObject &request)
{
    const auto value = byteField(request, QStringLiteral("value"));
    if (!value)
        return error(400, QStringLiteral("expected {\"value\": 0..255}"));
    // byteField() has bounded the value to 0..255, so int16_t keeps it intact.
    m_box.writeOutputs(int16_t(*value));
    return { 200, state(), {} };
}

// Before the first write the other lines are taken as off.
WebReply WebApi::writeOutput(int line, const QJsonObject &request)
{
    const QJsonValue on = request.value(QStringLiteral("on"));
    if (request.size() != 1 || !on.isBool())
        return error(400, QStringLiteral("expected {\"on\": true|false}"));
    const int bit = 1 << line;
    const int present = m_box.outputs().value_or(0);
    m_box.writeOutputs(int16_t(on.toBool() ? present | bit : present & ~bit));
    return { 200, state(), {} };
}

WebReply WebApi::writeAnalogOutput(int channel, const QJsonObject &request)
{
    const auto value = byteField(request, QStringLiteral("value"));
    if (!value)
        return error(400, QStringLiteral("expected {\"value\": 0..255}"));
    // The channel and the value are both already in range, 1..AnalogChannels and 0..255.
    m_box.writeAnalogOutput(int16_t(channel), int16_t(*value));
    return { 200, state(), {} };
}

} // namespace ferrolink
