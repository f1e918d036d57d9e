// The Firmata interface behind the seven functions: holds the outputs the
// program wrote and the inputs the board reported, so that no call waits on
// the board; a thread of its own reads the board, notices it going away,
// tries again once a second and puts the outputs back when it returns.
//
// The port opens on the first call (INITSIOS, FINDHARD, or a read or write),
// which waits until the board is ready or the attempt fails: at most 8 s
// (FirmataTiming::openBound), for one named port as for a search among
// several, which are tried at once; CLOSECOM closes it, and only INITSIOS or
// FINDHARD open it again.
// While no board is there, DIN and AIN read 0 and DOUT and AOUT are kept.
#ifndef FERROLINK_FIRMATADRIVER_H
#define FERROLINK_FIRMATADRIVER_H

#include "firmatasettings.h"
#include "firmatatiming.h"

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
    void setTiming(const FirmataTiming &timing) { m_timing = timing; }
    // Where a board is looked for when the settings name no device: glob
    // patterns tried group by group until one matches (tests use their own).
    void setSearchPatterns(const std::vector<std::vector<std::string>> &groups);

    int16_t findHard(int16_t); // opens; 1 when a board is ready, else 0
    int16_t initSios(int16_t); // opens (the port number is not used); 0 or -1
    int16_t closeCom(); // closes; 0
    int16_t din(); // the input byte, 0 without a board
    int16_t dout(int16_t value); // the low 8 bits; 0 when written, -1 when kept
    int16_t ain(int16_t channel); // channels 1, 2: 0..255 (10-bit reading / 4)
    int16_t aout(int16_t channel, int16_t value); // channels 1, 2; value held to 0..255

    // What stands in the way now, "" when nothing does.
    std::string error() const;
    bool boardReady() const;

private:
    void open();
    void stop();
    void run();
    // Puts the outputs this program knows on a board that is back, and
    // takes those it does not know yet as the board holds them.
    void adoptOrRestore(BoardSession &session);
    std::unique_ptr<BoardSession> attempt();
    std::vector<std::string> candidates() const;

    FirmataSettings m_settings;
    bool m_settingsRead = true;
    FirmataTiming m_timing;
    std::vector<std::vector<std::string>> m_searchPatterns;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_worker;
    int m_wake[2] = { -1, -1 };
    std::unique_ptr<BoardSession> m_session; // while a board is ready
    bool m_closedByCaller = false;
    bool m_lost = false;
    int m_attempts = 0;
    std::string m_error;
    // The outputs to hold on the board: written by this program, or found
    // on the board when it had written none yet.
    uint8_t m_outputs = 0;
    bool m_outputsKnown = false;
    std::array<uint8_t, 2> m_analogOutputs {};
    std::array<bool, 2> m_analogKnown {};
};

} // namespace ferrolink

#endif
