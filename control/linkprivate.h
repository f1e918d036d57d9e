// What a Link holds: its state, its two modes, the input watch and its trouble.
#ifndef FERROLINK_LINKPRIVATE_H
#define FERROLINK_LINKPRIVATE_H

#include "ferrolinklink.h"
#include "linkstate.h"
#include "linktrouble.h"
#include "localmode.h"
#include "networkmode.h"

#include <optional>

namespace ferrolink {

class InputWatch;

// A Link's parts, each with one job: the state (LinkState, with the table
// of what each member may do in each), local mode with its fallback
// (LocalMode), network mode (NetworkMode), the input watch (InputWatch) and
// what is reported (LinkTrouble).
class Link::Private
{
public:
    static constexpr float ConnectSettleSeconds = 4.0f;
    static constexpr float TestStepSeconds = 0.5f;

    explicit Private(Link *link);

    // Handles events for `zeit` seconds; false if the Link went away.
    bool pause(float zeit);
    // Connects the Link to the server on this PC; false if it went away.
    bool fallBack();
    // One look of the input watch, in the current state: the server in
    // network mode, the interface library in local mode, nothing while a
    // connection is opened or closed.
    std::optional<qint16> look(qint16 channel);

    Link *q;
    LinkState state;
    LinkTrouble trouble;
    LocalMode local;
    NetworkMode network;
    InputWatch *watch = nullptr;
};

} // namespace ferrolink

#endif
