// One connection to one Firmata board: opens its port, waits for the board,
// learns its pins and sets them up without disturbing what they hold, then
// keeps the latest inputs and sends the outputs.
#ifndef FERROLINK_BOARDSESSION_H
#define FERROLINK_BOARDSESSION_H

#include "boardinputs.h"
#include "boardoutputs.h"
#include "boardpins.h"
#include "firmataparser.h"
#include "firmatatiming.h"
#include "pinmap.h"
#include "serialport.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ferrolink {

class FirmataSettings;

class BoardSession
{
public:
    using Clock = std::chrono::steady_clock;

    BoardSession(const FirmataSettings &settings, const FirmataTiming &timing);

    // Opens `device`, waits for the board's version report (asking for it,
    // for a board that did not reset), then sets the pins up: a pin already
    // in the mode it needs is left alone, and no output is written. The
    // report must come by `begun` + answer, the set-up end by `begun` +
    // answer + configure. Returns early, false with the error "stopped",
    // when one of `wakeFds` becomes readable. False with error() and
    // failure() when no board is ready on `device`. `gentle`: a port of a
    // search, which may hold no board (see SerialPort::open); one that does
    // not answer is left as it was found.
    bool start(const std::string &device, const std::vector<int> &wakeFds, Clock::time_point begun,
               bool gentle = false);
    // Sets up again, on the port still open, a board that restarted; with
    // `askFirst`, one that stopped answering: it must answer the version
    // query first, within the answer bound (a restarting board is silent
    // for some 3.5 s, so a hang may be a restart).
    bool setUpAgain(const std::vector<int> &wakeFds, bool askFirst = false);
    const std::string &error() const { return m_error; }
    SerialPort::Failure failure() const { return m_failure; }
    int descriptor() const { return m_port.descriptor(); }
    const std::string &device() const { return m_port.device(); }

    // Takes in, without waiting, what the board sent; false when the port
    // failed or hung up (the board went away), or when the board restarted
    // (its reset button, a watchdog): its pins need setting up again.
    bool takeIn();
    bool restarted() const { return m_restarted; }
    // When the board last sent a byte, and whether it sends analog reports
    // unasked (so that its silence means it hangs).
    Clock::time_point lastHeard() const { return m_lastHeard; }
    bool reportsAnalog() const { return !m_channels.empty(); }
    // The input byte: bit i is the level of input pin i (inverted with the
    // setting invert), 0 for a line without a pin.
    uint8_t inputs() const;
    // The latest reading of analog input `index` (0 or 1), scaled from the
    // board's resolution to 0..255.
    int analogInput(int index) const { return m_inputs.analogInput(m_pins, m_board, index); }
    // Makes the board hold `outputs` and the PWM values `analog`: when the
    // port has taken all that was sent before, the changes are sent (under
    // back-pressure, values in between are merged away); then as much as
    // the port takes now. False when the port failed.
    bool sync(uint8_t outputs, const std::array<uint8_t, 2> &analog);
    size_t unsent() const { return m_port.unsent(); }
    Clock::time_point stuckSince() const { return m_port.stuckSince(); }
    // What the output pins and the PWM pins hold: as found at set-up (a
    // board that did not reset keeps what an earlier program wrote), then
    // as sent.
    uint8_t outputs() const { return m_outputs.outputs(); }
    uint8_t analogOutput(int index) const { return m_outputs.analogOutput(index); }

private:
    bool fail(SerialPort::Failure failure, const std::string &message);
    bool silent();
    bool send(const std::vector<uint8_t> &bytes);
    // Reads and handles messages until `done` holds, the deadline passes or
    // a wake descriptor wakes; sends `ask` every ask interval when it is not
    // empty.
    bool waitFor(const std::function<bool()> &done, Clock::time_point deadline,
                 const std::vector<uint8_t> &ask = {});
    // Asks for the mode and value of `pins` and waits for the answers.
    bool askPinStates(const std::vector<int> &pins);
    void handle(const FirmataMessage &message);
    void handleSysex(const FirmataMessage &message);
    // The set-up, step by step; every wait ends by the open's deadline.
    bool configure();
    bool learnPins();
    std::vector<int> pinsToAsk() const;
    bool setModes();
    bool startReports();

    // Messages sent before waiting for an answer: a board's receive buffer
    // holds 64 bytes (an Uno's), and bytes beyond it are lost while the
    // board is busy sending its replies.
    static constexpr size_t Batch = 8;
    const FirmataSettings &m_settings;
    const FirmataTiming m_timing;
    SerialPort m_port;
    bool m_gentle = false;
    std::vector<int> m_wakeFds;
    Clock::time_point m_readyBy; // the end of the open's bound
    Clock::time_point m_lastHeard;
    FirmataParser m_parser;
    BoardPins m_board;
    ResolvedPins m_pins;
    BoardOutputs m_outputs;
    BoardInputs m_inputs;
    std::vector<int> m_channels; // the analog channels reported
    bool m_versionSeen = false;
    bool m_started = false; // set up: a version report from now on is a restart
    bool m_restarted = false;
    std::vector<int> m_pinModes; // from the pin-state replies, -1 until answered
    std::vector<int> m_pinStates;
    std::string m_error;
    SerialPort::Failure m_failure = SerialPort::Failure::None;
};

} // namespace ferrolink

#endif
