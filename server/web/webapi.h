// The web panel's JSON API: the box's state, and writes to its lines.
#ifndef FERROLINK_WEBAPI_H
#define FERROLINK_WEBAPI_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace ferrolink {

class BoxState;

// What one request to the API answers: an HTTP status and a JSON object
// (the box's state, or {"error": ...}); for 405 also the methods allowed.
struct WebReply
{
    int status = 200;
    QJsonObject body;
    QByteArray allow;
};

// The API of the web panel, apart from HTTP itself:
//   GET /api/state                the box's state (state())
//   PUT /api/outputs              {"value": 0..255}
//   PUT /api/outputs/N            {"on": true|false}, N = 0..7
//   PUT /api/analog-outputs/N     {"value": 0..255}, N = 1, 2
// A write answers the new state. A request that is not understood (no JSON
// object, a field unknown or missing, a value out of range, a body over
// MaxBody bytes) writes nothing and answers 400, 404, 405 or 413 with
// {"error": ...}; a write while read-only answers 403; a write the interface
// library refuses answers 503.
class WebApi
{
public:
    static constexpr int MaxBody = 4096;

    WebApi(BoxState &box, const QString &name);

    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }

    // {"name", "interface", "inputs", "analog", "outputs", "analogOutputs",
    //  "client"}: what the box holds, null where it is not known.
    QJsonObject state() const;
    // `method` in upper case ("GET", "PUT", ...), `path` from "/api/" on.
    WebReply handle(const QByteArray &method, const QString &path, const QByteArray &body);

    static WebReply error(int status, const QString &text);

private:
    WebReply write(const QString &path, const QJsonObject &request);
    WebReply writeOutputs(const QJsonObject &request);
    WebReply writeOutput(int line, const QJsonObject &request);
    WebReply writeAnalogOutput(int channel, const QJsonObject &request);

    BoxState &m_box;
    QString m_name;
    bool m_readOnly = false;
};

} // namespace ferrolink

#endif
