// The Firmata interface behind the seven functions: held outputs and inputs,
// and a thread that reads the board and reaches it again when it returns.
#include "firmatadriver.h"

#include "boardsession.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace ferrolink {

FirmataDriver::FirmataDriver() = default;

FirmataDriver::~FirmataDriver()
{
    // Joining the worker here keeps run() from using members that are being destroyed.
    stop();
}

bool FirmataDriver::setUp(const std::string &settings)
{
    // Stops before taking the lock, because stop() joins the worker, which itself locks m_mutex in
    // run() and serve(); joining while holding the lock could deadlock.
    stop();
    std::lock_guard lock(m_mutex);
    m_closedByCaller = false;
    m_settingsText = settings;
    // A failed read leaves m_settingsRead false, which makes begin() refuse to start a thread
    // until settings read cleanly.
    m_settingsRead = m_settings.read(settings);
    m_error = m_settings.error();
    return m_settingsRead;
}

void FirmataDriver::begin()
{
    std::lock_guard lock(m_mutex);
    // Does nothing while a thread runs, or when the settings or either wake pipe are unusable;
    // open() then returns at once, since no thread is joinable.
    if (m_worker.joinable() || !m_settingsRead || !m_wake.isValid() || !m_kick.isValid())
        return;
    // open() and ready() count the first attempt as done once m_attempts moves past this mark.
    m_attemptsAtBegin = m_attempts;
    m_lost = false;
    m_boardDevice.clear();
    m_search.forget();
    const std::string &device = m_settings.device();
    m_error = "waiting for a Firmata board" + (device.empty() ? "" : " on " + device);
    m_worker = std::thread(&FirmataDriver::run, this);
}

void FirmataDriver::open()
{
    begin();
    std::unique_lock lock(m_mutex);
    // run() notifies m_changed after every attempt, so this returns after the first attempt of
    // this begin(), or at once when no thread runs.
    m_changed.wait(lock, [&] { return !m_worker.joinable() || m_attempts != m_attemptsAtBegin; });
}

bool FirmataDriver::ready(bool opening)
{
    // Only an opening call clears the CLOSECOM mark; a plain read or write after CLOSECOM starts
    // nothing.
    if (opening)
        m_closedByCaller = false;
    if (!m_closedByCaller)
        begin();
    std::lock_guard lock(m_mutex);
    return !m_worker.joinable() || m_attempts != m_attemptsAtBegin;
}

void FirmataDriver::stop()
{
    if (!m_worker.joinable())
        return;
    m_wake.wake();
    m_worker.join();
    // Empties the wake pipe so that the next thread does not find it readable and stop at once.
    m_wake.drain();
    // Declared before the lock guard, so it is destroyed after the lock is released and the
    // session closes unlocked.
    std::unique_ptr<BoardSession> closing; // closed once unlocked
    std::lock_guard lock(m_mutex);
    closing = std::move(m_session);
    m_error.clear();
}

void FirmataDriver::adoptOrRestore(BoardSession &session)
{
    m_wanted.adoptUnknown(session.outputs(), { session.analogOutput(0), session.analogOutput(1) });
    // The result is not checked here; a failed port shows up in serve()'s next call to trouble().
    session.sync(m_wanted.digital, m_wanted.analog);
}

void FirmataDriver::run()
{
    for (;;) {
        const auto devices = m_search.candidates(m_settings.device(), m_boardDevice);
        // Gentle only for a search, where a candidate port may hold no board.
        auto found = m_search.attempt(devices, m_settings, m_timing, m_wake.readEnd(),
                                      m_settings.device().empty());
        std::unique_lock lock(m_mutex);
        ++m_attempts;
        m_changed.notify_all();
        // Checked without waiting, after counting the attempt, so that open() is released and a
        // stop during the attempt ends the thread; a session just found is then closed as `found`
        // goes out of scope, after the lock is released.
        pollfd stopping { m_wake.readEnd(), POLLIN, 0 };
        if (poll(&stopping, 1, 0) > 0)
            return;
        if (found.session) {
            // Back on a board: a reset or a pulled cable loses no output.
            adoptOrRestore(*found.session);
            m_boardDevice = found.session->device();
            m_session = std::move(found.session);
            m_error.clear();
            m_lost = false;
            lock.unlock();
            if (serve())
                return;
        } else {
            // rfind at position 0 tests for the prefix: a port that is missing entirely.
            failed(found.errors, found.errors.rfind("no such device", 0) == 0);
            lock.unlock();
        }
        pollfd wake { m_wake.readEnd(), POLLIN, 0 };
        // Waits one retry interval before the next attempt; a wake ends the thread instead.
        if (poll(&wake, 1, int(m_timing.retry.count())) > 0)
            return;
    }
}

// The latest cause: a pulled cable (the port missing) still "went away",
// any other failure of a retry says itself.
void FirmataDriver::failed(const std::string &errors, bool missing)
{
    // A board that was lost keeps "went away; trying again" while its port stays missing, and
    // other errors get that suffix. Before any loss the attempt's own errors stand. A search that
    // never found a board replaces the begin() text "waiting for …" with a list of the places
    // searched.
    if (m_lost && !missing && !errors.empty())
        m_error = errors + "; trying again";
    else if (!m_lost && !errors.empty())
        m_error = errors;
    else if (!m_lost && m_boardDevice.empty() && m_error.rfind("waiting for", 0) == 0)
        m_error = "no Firmata board found among the USB serial ports "
                  "(/dev/serial/by-id/*, /dev/ttyACM*, /dev/ttyUSB*)";
}

bool FirmataDriver::serve()
{
    for (;;) {
        std::unique_lock lock(m_mutex);
        const int fd = m_session->descriptor();
        // POLLOUT is asked for only while bytes wait; a writable port would otherwise wake poll at
        // once on every round.
        const short events = short(POLLIN | (m_session->unsent() ? POLLOUT : 0));
        lock.unlock();
        pollfd fds[3] = { { fd, events, 0 },
                          { m_wake.readEnd(), POLLIN, 0 },
                          { m_kick.readEnd(), POLLIN, 0 } };
        // Capped at 250 ms so that the hang checks in trouble() run even when the board sends
        // nothing.
        const int ready = poll(fds, 3, int(std::min<long>(m_timing.retry.count(), 250)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (fds[1].revents)
            return true;
        // A kick only needs to wake poll; the checks below run on every round anyway.
        m_kick.drain();
        lock.lock();
        const bool failedPort = ready < 0 || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL));
        // A cause a caller saw first stands, though the port looks fine again.
        const std::string why = m_error.empty() ? trouble(failedPort) : m_error;
        // Wakes waitUntilSent() and open() to recheck after every round.
        m_changed.notify_all();
        if (why.empty())
            continue;
        const bool hangs = why.find("(it hangs)") != std::string::npos;
        // A failed port, or any cause other than a restart or a possible hang, closes the session;
        // run() then searches again.
        if (failedPort || !(m_session->restarted() || hangs)) {
            lose(why, lock);
            return false;
        }
        // A restart, or a hang that may be one: set up again on the port
        // still held, so that no other program takes it meanwhile.
        auto session = std::move(m_session);
        m_error = why;
        lock.unlock();
        const bool again = session->setUpAgain({ m_wake.readEnd() }, hangs);
        lock.lock();
        if (!again) {
            // Given back only so that lose() closes it under the usual path.
            m_session = std::move(session);
            lose(hangs ? why
                       : "the board on " + m_boardDevice + " restarted and " + m_session->error()
                         + "; trying again",
                 lock);
            return false;
        }
        adoptOrRestore(*session);
        m_session = std::move(session);
        m_error.clear();
    }
}

std::string FirmataDriver::trouble(bool portFailed)
{
    const std::string board = "the board on " + m_boardDevice;
    // The "(it hangs)" wording below is what serve() looks for to try a set-up again, so it must
    // stay in both messages.
    if (portFailed || !m_session->takeIn())
        return board
            + (m_session->restarted() ? " restarted; setting it up again"
                                      : " went away; trying again");
    if (!m_session->sync(m_wanted.digital, m_wanted.analog))
        return board + " went away; trying again";
    const auto now = BoardSession::Clock::now();
    // The port has refused bytes for longer than the hung bound.
    if (now - m_session->stuckSince() > m_timing.hung)
        return board + " takes no bytes (it hangs); trying again";
    // Silence counts only for a board that sends analog reports unasked.
    if (m_session->reportsAnalog() && now - m_session->lastHeard() > m_timing.silence)
        return board + " stopped sending (it hangs); trying again";
    return {};
}

void FirmataDriver::lose(const std::string &why, std::unique_lock<std::mutex> &lock)
{
    m_error = why;
    // Marks the loss, so that failed() words the following retries as a retry.
    m_lost = true;
    auto closing = std::move(m_session);
    m_changed.notify_all();
    // The caller's lock is left unlocked; serve() returns right after this.
    lock.unlock();
    closing.reset(); // its close may wait a second for the port: not locked
}

bool FirmataDriver::syncLocked()
{
    // A standing error means the thread has not dealt with the trouble yet, so writes are kept but
    // not sent.
    if (!m_session || !m_error.empty())
        return false;
    if (m_session->sync(m_wanted.digital, m_wanted.analog)) {
        // What the port did not take now is left for the thread, which polls for POLLOUT and sends
        // the rest.
        if (m_session->unsent())
            m_kick.wake();
        return true;
    }
    m_error = "the board on " + m_boardDevice + " went away; trying again";
    m_kick.wake();
    return false;
}

void FirmataDriver::waitUntilSent(std::unique_lock<std::mutex> &lock)
{
    // serve() notifies each round, so the wait ends within about 250 ms of the port emptying, or
    // after the hung bound.
    m_changed.wait_for(lock, m_timing.hung, [&] { return !m_session || m_session->unsent() == 0; });
}

// Takes in what the board sent; a caller that sees the board restart or go
// away says so at once, and the thread deals with it.
bool FirmataDriver::readable()
{
    if (!m_session || !m_error.empty())
        return false;
    if (m_session->takeIn())
        return true;
    // trouble(false) tells a restart from a board that went away; the kick lets the thread act on
    // it.
    m_error = trouble(false);
    m_kick.wake();
    return false;
}

int16_t FirmataDriver::findHard(int16_t)
{
    m_closedByCaller = false;
    open();
    return boardReady() ? 1 : 0;
}

int16_t FirmataDriver::initSios(int16_t)
{
    m_closedByCaller = false;
    open();
    return boardReady() ? 0 : -1;
}

int16_t FirmataDriver::closeCom()
{
    stop();
    // Set after stop() so that later reads and writes do not reopen the port; only INITSIOS and
    // FINDHARD clear it.
    m_closedByCaller = true;
    return 0;
}

// Called locked.
int16_t FirmataDriver::answer(int16_t value, std::string *why) const
{
    // Taken under the same lock as the value, so the two belong together.
    if (why)
        *why = m_error;
    return value;
}

int16_t FirmataDriver::din(std::string *why)
{
    if (!m_closedByCaller)
        open();
    std::unique_lock lock(m_mutex);
    // A read after writes waits until the port has taken them.
    waitUntilSent(lock);
    return answer(readable() ? m_session->inputs() : 0, why);
}

int16_t FirmataDriver::dout(int16_t value, std::string *why)
{
    if (!m_closedByCaller)
        open();
    std::lock_guard lock(m_mutex);
    m_wanted.setDigital(value);
    return answer(syncLocked() ? 0 : -1, why);
}

int16_t FirmataDriver::ain(int16_t channel, std::string *why)
{
    if (!m_closedByCaller)
        open();
    std::unique_lock lock(m_mutex);
    waitUntilSent(lock);
    // The channel is checked first, so an invalid channel takes in nothing and reads 0.
    const bool valid = (channel == 1 || channel == 2) && readable();
    return answer(valid ? int16_t(m_session->analogInput(channel - 1)) : 0, why);
}

int16_t FirmataDriver::aout(int16_t channel, int16_t value, std::string *why)
{
    if (!m_closedByCaller)
        open();
    std::lock_guard lock(m_mutex);
    // An invalid channel changes nothing; `why` then holds the current error, which may be "".
    if (channel != 1 && channel != 2)
        return answer(-1, why);
    m_wanted.setAnalog(size_t(channel - 1), value);
    return answer(syncLocked() ? 0 : -1, why);
}

std::string FirmataDriver::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool FirmataDriver::boardReady() const
{
    std::lock_guard lock(m_mutex);
    return m_session != nullptr && m_error.empty();
}

size_t FirmataDriver::unsent() const
{
    std::lock_guard lock(m_mutex);
    return m_session ? m_session->unsent() : 0;
}

} // namespace ferrolink
