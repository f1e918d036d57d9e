// The Firmata interface behind the seven functions: held outputs and inputs,
// and a thread that reads the board and reaches it again when it returns.
#include "firmatadriver.h"

#include "boardsession.h"

#include <cerrno>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <unistd.h>

namespace ferrolink {

FirmataDriver::FirmataDriver()
    : m_searchPatterns({ { "/dev/serial/by-id/*" }, { "/dev/ttyACM*", "/dev/ttyUSB*" } })
{
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
}

FirmataDriver::~FirmataDriver()
{
    stop();
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool FirmataDriver::setUp(const std::string &settings)
{
    stop();
    std::lock_guard lock(m_mutex);
    m_closedByCaller = false;
    m_settingsRead = m_settings.read(settings);
    m_error = m_settings.error();
    return m_settingsRead;
}

void FirmataDriver::setSearchPatterns(const std::vector<std::vector<std::string>> &groups)
{
    m_searchPatterns = groups;
}

void FirmataDriver::open()
{
    std::unique_lock lock(m_mutex);
    if (m_worker.joinable() || !m_settingsRead || m_wake[0] < 0)
        return;
    const int attempts = m_attempts;
    m_lost = false;
    m_worker = std::thread(&FirmataDriver::run, this);
    m_changed.wait(lock, [&] { return m_attempts != attempts; });
}

void FirmataDriver::stop()
{
    if (!m_worker.joinable())
        return;
    const char byte = 1;
    (void)!::write(m_wake[1], &byte, 1);
    m_worker.join();
    char drain[16];
    while (::read(m_wake[0], drain, sizeof drain) > 0) { }
    std::lock_guard lock(m_mutex);
    m_session.reset();
    m_error.clear();
}

void FirmataDriver::adoptOrRestore(BoardSession &session)
{
    if (m_outputsKnown)
        session.writeOutputs(m_outputs);
    else
        m_outputs = session.outputs();
    m_outputsKnown = true;
    for (size_t i = 0; i < 2; ++i) {
        if (m_analogKnown[i])
            session.writeAnalog(int(i), m_analogOutputs[i]);
        else
            m_analogOutputs[i] = session.analogOutput(int(i));
        m_analogKnown[i] = true;
    }
}

void FirmataDriver::run()
{
    for (;;) {
        auto session = attempt();
        std::unique_lock lock(m_mutex);
        ++m_attempts;
        m_changed.notify_all();
        pollfd stopping { m_wake[0], POLLIN, 0 };
        if (poll(&stopping, 1, 0) > 0)
            return;
        if (session) {
            // Back on a board: a reset or a pulled cable loses no output.
            adoptOrRestore(*session);
            m_session = std::move(session);
            m_error.clear();
            m_lost = false;
            const int fd = m_session->descriptor();
            lock.unlock();
            // A restarted board sends nothing more until it is set up, so
            // it is looked at once a retry interval also when all is quiet.
            for (;;) {
                pollfd fds[2] = { { fd, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
                const int ready = poll(fds, 2, int(m_timing.retry.count()));
                if (ready < 0 && errno == EINTR)
                    continue;
                if (fds[1].revents)
                    return;
                lock.lock();
                const bool alive = ready >= 0 && m_session->takeIn()
                    && !(fds[0].revents & (POLLHUP | POLLERR | POLLNVAL));
                if (!alive) {
                    m_error = "the board on " + m_session->device()
                        + (m_session->restarted() ? " restarted; setting it up again"
                                                  : " went away; trying again");
                    m_session.reset();
                    m_lost = true;
                    break;
                }
                lock.unlock();
            }
        }
        lock.unlock();
        pollfd wake { m_wake[0], POLLIN, 0 };
        if (poll(&wake, 1, int(m_timing.retry.count())) > 0)
            return;
    }
}

// Every port at once, under one deadline: a silent port does not hold up a
// board behind it, and the first board ready ends the other attempts.
std::unique_ptr<BoardSession> FirmataDriver::attempt()
{
    const auto devices = candidates();
    const auto begun = BoardSession::Clock::now();
    std::vector<std::unique_ptr<BoardSession>> sessions;
    for (size_t i = 0; i < devices.size(); ++i)
        sessions.push_back(std::make_unique<BoardSession>(m_settings, m_timing));
    int found[2] = { -1, -1 };
    if (devices.size() > 1 && pipe2(found, O_CLOEXEC | O_NONBLOCK) != 0)
        found[0] = found[1] = -1;
    std::mutex winnerMutex;
    size_t winner = devices.size();
    const auto probe = [&](size_t i) {
        if (!sessions[i]->start(devices[i], { m_wake[0], found[0] }, begun))
            return;
        std::lock_guard lock(winnerMutex);
        if (winner == devices.size()) {
            winner = i;
            const char byte = 1;
            (void)!::write(found[1], &byte, 1);
        }
    };
    std::vector<std::thread> probes;
    for (size_t i = 1; i < devices.size(); ++i)
        probes.emplace_back(probe, i);
    if (!devices.empty())
        probe(0);
    for (auto &thread : probes)
        thread.join();
    for (int fd : found) {
        if (fd >= 0)
            ::close(fd);
    }
    if (winner < devices.size())
        return std::move(sessions[winner]);

    std::string errors;
    for (const auto &session : sessions) {
        if (session->error() != "stopped")
            errors += (errors.empty() ? "" : "; ") + session->error();
    }
    std::lock_guard lock(m_mutex);
    if (!m_lost) {
        m_error = !errors.empty() ? errors
                                  : "no Firmata board found among the USB serial ports "
                                    "(/dev/serial/by-id/*, /dev/ttyACM*, /dev/ttyUSB*)";
    }
    return nullptr;
}

std::vector<std::string> FirmataDriver::candidates() const
{
    if (!m_settings.device().empty())
        return { m_settings.device() };
    std::vector<std::string> found;
    for (const auto &group : m_searchPatterns) {
        for (const auto &pattern : group) {
            glob_t matches {};
            if (glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
                for (size_t i = 0; i < matches.gl_pathc; ++i)
                    found.emplace_back(matches.gl_pathv[i]);
            }
            globfree(&matches);
        }
        if (!found.empty())
            break;
    }
    return found;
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
    m_closedByCaller = true;
    return 0;
}

int16_t FirmataDriver::din()
{
    if (!m_closedByCaller)
        open();
    std::lock_guard lock(m_mutex);
    return m_session && m_session->takeIn() ? m_session->inputs() : 0;
}

int16_t FirmataDriver::dout(int16_t value)
{
    if (!m_closedByCaller)
        open();
    std::lock_guard lock(m_mutex);
    m_outputs = uint8_t(value & 0xff);
    m_outputsKnown = true;
    return m_session && m_session->writeOutputs(m_outputs) ? 0 : -1;
}

int16_t FirmataDriver::ain(int16_t channel)
{
    if (!m_closedByCaller)
        open();
    std::lock_guard lock(m_mutex);
    if ((channel != 1 && channel != 2) || !m_session || !m_session->takeIn())
        return 0;
    return int16_t(m_session->analogInput(channel - 1) / 4);
}

int16_t FirmataDriver::aout(int16_t channel, int16_t value)
{
    if (!m_closedByCaller)
        open();
    if (channel != 1 && channel != 2)
        return -1;
    std::lock_guard lock(m_mutex);
    const auto index = size_t(channel - 1);
    m_analogOutputs[index] = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
    m_analogKnown[index] = true;
    return m_session && m_session->writeAnalog(int(index), m_analogOutputs[index]) ? 0 : -1;
}

std::string FirmataDriver::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool FirmataDriver::boardReady() const
{
    std::lock_guard lock(m_mutex);
    return m_session != nullptr;
}

} // namespace ferrolink
