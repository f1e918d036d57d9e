// A Link's local mode: the interface library on this PC, and the fallback to a server.
#ifndef FERROLINK_LOCALMODE_H
#define FERROLINK_LOCALMODE_H

#include "interfacelibrary.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace ferrolink {

class LinkTrouble;

// The local branch of a Link's members: each runs one step of the interface
// library, records its trouble, and falls back to a server on this PC when
// the library cannot be loaded.
class LocalMode
{
public:
    enum class Outcome { Done, Failed, FellBack };

    // `fallBack` connects the Link to the server on this PC; it returns
    // false if the Link went away meanwhile.
    LocalMode(LinkTrouble &trouble, std::function<bool()> fallBack);

    // Runs one step of the interface library; records its error and falls
    // back to a server on this PC when the library cannot be loaded. A step
    // the library carried out but whose RSAPI_ERROR then reports trouble
    // fails as a library that cannot be loaded does (without the fallback).
    Outcome attempt(const std::function<void()> &step);
    // One look of the input watch at the digital inputs (channel 0) or an
    // analog input; std::nullopt when it failed or the library reported
    // trouble. Records nothing.
    std::optional<qint16> look(qint16 channel);

    // The one FERROLINK_INTERFACE chooses, unless Link::setInterface chose.
    std::unique_ptr<InterfaceLibrary> library = std::make_unique<InterfaceLibrary>();
    qint32 commPort = 1;
    // The analog output channel that local mode writes (0 until chosen),
    // named as the system names it.
    qint16 Ausgabekanal = 0;
    bool fallbackEnabled = true;

private:
    void record(const QString &file, int number, const QString &text);

    LinkTrouble &m_trouble;
    std::function<bool()> m_fallBack;
};

} // namespace ferrolink

#endif
