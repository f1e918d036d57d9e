// The state a Link is in, its transitions, and what each member may do in each.
#ifndef FERROLINK_LINKSTATE_H
#define FERROLINK_LINKSTATE_H

namespace ferrolink {

// The state of a Link. What each member does in each:
//
// | State    | operations | input look | heartbeat | a connection that ends     |
// |----------|------------|------------|-----------|----------------------------|
// | Local    | library    | library    | stops     | (none is held)             |
// | Goodbye  | library    | none       | stops     | is noted, not tried again  |
// | Closing  | (none run) | (none run) | (none)    | is the Link's own: no loss |
// | Opening  | library    | none       | stops     | is noted, not tried again  |
// | Network  | server     | server     | "K"       | is a loss, tried again (1) |
// | Retrying | server     | server     | "K"       | as Network (2)             |
//
// (1) with autoReconnect; (2) and a failure of the try itself is quiet.
//
// Who enters each state:
// - Local: creation; the end of a goodbye; a session that did not open
//   (begun in network mode, it goes back to Network).
// - Goodbye: lokalstart, simuliert, IP and closeSession in network mode, from
//   the goodbye "I" until the connection is closed.
// - Closing: the Link closes or replaces its connection itself, for that one
//   call (no event is handled meanwhile); then back to the state before, or
//   on to Opening or Retrying when the call connects anew.
// - Opening: IP while it connects and its 4 s; openSession while it waits.
// - Network: IP after its 4 s; a session opened; a try of autoReconnect
//   that connected or gave up.
// - Retrying: a try of autoReconnect, until it connects or gives up.
//
// Network and Retrying are network mode (the system's Netzbetrieb). An
// operation in any other state takes the local branch, as during IP's 4 s;
// only the input watch, which nobody asked to look just then, keeps off the
// interface library while a connection is opened or closed. The members
// below are the transitions, the only ones that change the state.
class LinkState
{
public:
    enum class State { Local, Goodbye, Closing, Opening, Network, Retrying };

    State current() const { return m_state; }

    // Network mode: operations go to the server.
    bool isNetworkMode() const { return m_state == State::Network || m_state == State::Retrying; }
    // The input watch may look at the interface library on this PC.
    bool looksLocally() const { return m_state == State::Local; }
    // A connection that ends now was ended by the Link itself.
    bool endIsOwn() const { return m_state == State::Closing; }
    // A failure to connect now is a try of autoReconnect's, told nobody.
    bool triesQuietly() const { return m_state == State::Retrying; }

    // Network mode left: the goodbye "I" is under way.
    void sayGoodbye() { m_state = State::Goodbye; }
    // The Link closes or replaces its connection; returns the state that
    // closing() ends in with back().
    State closing();
    void back(State state) { m_state = state; }
    // IP or openSession on their way to a server.
    void open() { m_state = State::Opening; }
    // IP done, a session opened, a try connected or given up.
    void enterNetworkMode() { m_state = State::Network; }
    // A try of autoReconnect begins.
    void retry() { m_state = State::Retrying; }
    // Local mode again.
    void enterLocalMode() { m_state = State::Local; }

private:
    State m_state = State::Local;
};

} // namespace ferrolink

#endif
