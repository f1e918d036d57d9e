// The Firmata interface behind the seven functions: holds the outputs the
// program wrote and the inputs the board reported, so that no call waits on
// the board; a thread of its own opens the port, reads the board, makes the
// board hold what was written, notices it going away or hanging, tries
// again once a second and puts the outputs back when it returns.
//
// The port opens on the first call (INITSIOS, FINDHARD, or a read or write),
// which waits until the board is ready or the attempt fails: at most 8 s
// (FirmataTiming::openBound), for one named port as for a search among
// several, which are tried at once; a caller that asks ready() first waits
// in its own way instead. CLOSECOM closes it, and only INITSIOS or FINDHARD
// open it again.
//
// Writes: DOUT and AOUT set the state the board must reach and return at
// once, 0 when it is queued for a board that is ready, else -1 (kept, and
// error() says why). The thread sends what changed as soon as the port
// takes bytes, finishing writes the port took in part; under back-pressure
// values in between may be merged, but the board ends on the last value
// written. A read after writes first waits until the port has taken them
// (at most FirmataTiming::hung); a port that takes no byte that long means
// a hung board.
//
// Reads: while no board is ready (lost, restarting, hung, not yet set up),
// DIN and AIN read 0 and error() says why, from the moment any thread sees
// the cause.
#ifndef FERROLINK_FIRMATADRIVER_H
#define FERROLINK_FIRMATADRIVER_H

#include "firmatasettings.h"
#include "firmatatiming.h"
#include "portsearch.h"
#include "wakepipe.h"
#include "wantedoutputs.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ferrolink {

class BoardSession;

class FirmataDriver
{
public:
    FirmataDriver();
    ~FirmataDriver();
    FirmataDriver(const FirmataDriver &) = delete;
    FirmataDriver &operator=(const FirmataDriver &) = delete;

    // The settings (see firmatasettings.h); closes the port if it is open.
    bool setUp(const std::string &settings);
    const std::string &settingsText() const { return m_settingsText; }
    // The port is open or being opened (a setting of its own is in use).
    bool inUse() const { return m_worker.joinable(); }
    void setTiming(const FirmataTiming &timing) { m_timing = timing; }
    // Where a board is looked for when the settings name no device: glob
    // patterns tried group by group until one matches (tests use their own).
    void setSearchPatterns(const std::vector<std::vector<std::string>> &groups)
    {
        m_search.setPatterns(groups);
    }

    int16_t findHard(int16_t); // opens; 1 when a board is ready, else 0
    int16_t initSios(int16_t); // opens (the port number is not used); 0 or -1
    int16_t closeCom(); // closes; 0
    // `why`, when given, takes what stood in the way as the call returned
    // ("" when nothing did): the value and its reason from one moment.
    int16_t din(std::string *why = nullptr); // the input byte, 0 without a board
    // The low 8 bits; 0 when queued, -1 when kept.
    int16_t dout(int16_t value, std::string *why = nullptr);
    // Channels 1, 2: 0..255, scaled from the board's resolution.
    int16_t ain(int16_t channel, std::string *why = nullptr);
    // Channels 1, 2; value held to 0..255.
    int16_t aout(int16_t channel, int16_t value, std::string *why = nullptr);

    // Starts opening as a call would (`opening`: as INITSIOS and FINDHARD
    // would, also after CLOSECOM) and says, without waiting, whether a call
    // now returns at once: false while the first attempt is under way.
    bool ready(bool opening);
    // What stands in the way now, "" when nothing does.
    std::string error() const;
    bool boardReady() const;
    // Bytes written but not yet taken by the port.
    size_t unsent() const;

private:
    void begin();
    void open();
    void stop();
    void run();
    // Serves a ready board until it is lost (false) or the driver stops.
    bool serve();
    // Why the board is no longer ready, or "" while it is; call locked.
    std::string trouble(bool portFailed);
    void lose(const std::string &why, std::unique_lock<std::mutex> &lock);
    // Puts the outputs this program knows on a board that is back, and
    // takes those it does not know yet as the board holds them.
    void adoptOrRestore(BoardSession &session);
    void failed(const std::string &errors, bool missing);
    // Waits, locked, until the port has taken what was written (bounded).
    void waitUntilSent(std::unique_lock<std::mutex> &lock);
    // Makes a ready board hold the outputs; false (error() set) when not.
    bool syncLocked();
    bool readable();
    int16_t answer(int16_t value, std::string *why) const;

    std::string m_settingsText;
    FirmataSettings m_settings;
    bool m_settingsRead = true;
    FirmataTiming m_timing;
    PortSearch m_search;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_worker;
    WakePipe m_wake; // the driver stops
    WakePipe m_kick; // a caller wrote, or saw trouble
    std::unique_ptr<BoardSession> m_session; // while a board is ready
    std::string m_boardDevice; // where the board was found
    bool m_closedByCaller = false;
    bool m_lost = false;
    int m_attempts = 0;
    int m_attemptsAtBegin = 0;
    std::string m_error;
    WantedOutputs m_wanted;
};

} // namespace ferrolink

#endif
