// One connection to one Firmata board: opens its port, waits for the board,
// learns its pins and sets them up without disturbing what they hold.
#include "boardsession.h"

#include "firmataprotocol.h"
#include "firmatasettings.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace ferrolink {

using namespace firmata;

BoardSession::BoardSession(const FirmataSettings &settings, const FirmataTiming &timing)
    : m_settings(settings), m_timing(timing)
{
}

bool BoardSession::fail(SerialPort::Failure failure, const std::string &message)
{
    // A port of a search that held no board gets its settings back; what a
    // silent device never read is dropped, so that the close does not wait
    // for it to drain.
    if (m_gentle && !m_versionSeen)
        m_port.restore();
    else if (m_port.isOpen())
        tcflush(m_port.descriptor(), TCIOFLUSH);
    m_port.close();
    m_failure = failure;
    m_error = message;
    return false;
}

// A wait that ended without its answer: silence, unless the port failed.
bool BoardSession::silent()
{
    return m_port.isOpen() ? fail(SerialPort::Failure::Other,
                                  "the board on " + device() + " does not answer its set-up")
                           : false;
}

bool BoardSession::send(const std::vector<uint8_t> &bytes)
{
    return m_port.write(bytes.data(), bytes.size());
}

bool BoardSession::start(const std::string &device, const std::vector<int> &wakeFds,
                         Clock::time_point begun, bool gentle)
{
    m_wakeFds = wakeFds;
    m_gentle = gentle;
    m_readyBy = begun + m_timing.openBound();
    if (!m_port.open(device, gentle))
        return fail(m_port.failure(), m_port.error());
    // A board that reset on the open sends its version report when it has
    // started, and loses what comes before; one that did not reset answers
    // the question at once. A leading F7 ends whatever message a previous
    // program left unfinished; a search writes nothing but the question.
    const std::vector<uint8_t> ask = gentle ? std::vector<uint8_t> { ReportVersion }
                                            : std::vector<uint8_t> { EndSysex, ReportVersion };
    if (!waitFor([this] { return m_versionSeen; }, begun + m_timing.answer, ask))
        return m_port.isOpen()
            ? fail(SerialPort::Failure::Other, "no Firmata board answers on " + device)
            : false;
    m_started = configure();
    return m_started;
}

bool BoardSession::setUpAgain(const std::vector<int> &wakeFds, bool askFirst)
{
    m_wakeFds = wakeFds;
    m_restarted = false;
    m_started = false;
    m_versionSeen = !askFirst;
    const auto answerBy = Clock::now() + m_timing.answer;
    if (!waitFor([this] { return m_versionSeen; }, answerBy, { EndSysex, ReportVersion }))
        return m_port.isOpen()
            ? fail(SerialPort::Failure::Other, "no Firmata board answers on " + device())
            : false;
    m_readyBy = Clock::now() + m_timing.configure;
    m_started = configure();
    return m_started;
}

bool BoardSession::configure()
{
    return learnPins() && askPinStates(pinsToAsk()) && setModes() && startReports();
}

bool BoardSession::learnPins()
{
    m_board = BoardPins();
    send(sysex(CapabilityQuery));
    send(sysex(AnalogMappingQuery));
    if (!waitFor([this] { return m_board.complete(); }, m_readyBy))
        return silent();
    const std::string problem = m_board.problem();
    if (!problem.empty())
        return fail(SerialPort::Failure::Other,
                    "the board on " + device() + " makes no sense: it " + problem);
    std::string lacking;
    const auto pins = m_settings.pinMap().resolve(m_board, m_settings.pullup(), lacking);
    if (!pins)
        return fail(SerialPort::Failure::Other,
                    "the board on " + device() + ", " + m_board.description() + ", " + lacking);
    m_pins = *pins;
    m_pinModes.assign(size_t(m_board.pinCount()), -1);
    m_pinStates.assign(size_t(m_board.pinCount()), 0);
    return true;
}

// The modes and values the pins hold now: of every mapped pin, and of
// every pin sharing a port with an output (a port message writes them).
std::vector<int> BoardSession::pinsToAsk() const
{
    std::vector<int> asked;
    for (int pin : m_pins.outputs) {
        for (int other = pin / 8 * 8; pin >= 0 && other < pin / 8 * 8 + 8; ++other)
            asked.push_back(other);
    }
    asked.insert(asked.end(), m_pins.inputs.begin(), m_pins.inputs.end());
    asked.insert(asked.end(), m_pins.analogInputs.begin(), m_pins.analogInputs.end());
    asked.insert(asked.end(), m_pins.pwmOutputs.begin(), m_pins.pwmOutputs.end());
    asked.erase(std::remove_if(asked.begin(), asked.end(),
                               [this](int pin) { return pin < 0 || pin >= m_board.pinCount(); }),
                asked.end());
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    return asked;
}

// A pin not yet in its mode is set to it (its value is then 0); the others
// keep theirs. Setting PWM again would write 0, so it never is.
bool BoardSession::setModes()
{
    std::vector<std::pair<int, uint8_t>> modes;
    const auto needMode = [&](int pin, uint8_t mode) {
        if (pin >= 0 && m_pinModes[size_t(pin)] != mode)
            modes.emplace_back(pin, mode);
    };
    for (int pin : m_pins.outputs)
        needMode(pin, ModeOutput);
    for (int pin : m_pins.inputs)
        needMode(pin, m_settings.pullup() ? ModePullup : ModeInput);
    for (int pin : m_pins.analogInputs)
        needMode(pin, ModeAnalog);
    for (int pin : m_pins.pwmOutputs)
        needMode(pin, ModePwm);
    // In batches that the board's receive buffer holds, each confirmed by
    // the state of its last pin.
    for (size_t first = 0; first < modes.size(); first += Batch) {
        const size_t end = std::min(modes.size(), first + Batch);
        for (size_t i = first; i < end; ++i) {
            send(pinMode(modes[i].first, modes[i].second));
            m_pinModes[size_t(modes[i].first)] = modes[i].second;
            m_pinStates[size_t(modes[i].first)] = 0;
        }
        if (!askPinStates({ modes[end - 1].first }))
            return silent();
    }
    m_outputs.found(m_pins, m_pinStates);
    return true;
}

// Reports of the input ports and the analog channels; the board sends each
// at once, so the first reading is there when the open returns.
bool BoardSession::startReports()
{
    std::vector<int> inputPorts;
    for (int pin : m_pins.inputs) {
        if (pin >= 0
            && std::find(inputPorts.begin(), inputPorts.end(), pin / 8) == inputPorts.end())
            inputPorts.push_back(pin / 8);
    }
    m_channels.clear();
    for (int pin : m_pins.analogInputs) {
        if (pin >= 0)
            m_channels.push_back(m_board.analogChannel(pin)); // 0..15: checked
    }
    m_inputs.clearReported();
    for (int port : inputPorts)
        send({ uint8_t(ReportDigital | (port & 0x0f)), 1 });
    for (int channel : m_channels)
        send({ uint8_t(ReportAnalog | (channel & 0x0f)), 1 });
    const auto reported = [&] {
        return std::all_of(inputPorts.begin(), inputPorts.end(),
                           [this](int port) { return m_inputs.portReported(port); })
            && std::all_of(m_channels.begin(), m_channels.end(),
                           [this](int channel) { return m_inputs.channelReported(channel); });
    };
    return waitFor(reported, m_readyBy) || silent();
}

bool BoardSession::askPinStates(const std::vector<int> &pins)
{
    for (size_t first = 0; first < pins.size(); first += Batch) {
        const auto end = pins.begin() + long(std::min(pins.size(), first + Batch));
        for (auto pin = pins.begin() + long(first); pin != end; ++pin) {
            m_pinModes[size_t(*pin)] = -1;
            send(sysex(PinStateQuery, { uint8_t(*pin & 0x7f) }));
        }
        const auto answered = [&] {
            return std::all_of(pins.begin() + long(first), end,
                               [this](int pin) { return m_pinModes[size_t(pin)] >= 0; });
        };
        if (!waitFor(answered, m_readyBy))
            return silent();
    }
    return true;
}

bool BoardSession::waitFor(const std::function<bool()> &done, Clock::time_point deadline,
                           const std::vector<uint8_t> &ask)
{
    auto askAt = Clock::now();
    while (!done()) {
        const auto now = Clock::now();
        if (now >= deadline || !m_port.flush())
            return false;
        if (!ask.empty() && now >= askAt) {
            send(ask);
            askAt = now + m_timing.ask;
        }
        const auto until = ask.empty() ? deadline : std::min(deadline, askAt);
        const short events = short(POLLIN | (m_port.unsent() ? POLLOUT : 0));
        std::vector<pollfd> fds { { m_port.descriptor(), events, 0 } };
        for (int fd : m_wakeFds)
            fds.push_back({ fd, POLLIN, 0 });
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        if (poll(fds.data(), fds.size(), int(wait)) < 0 && errno != EINTR)
            return fail(SerialPort::Failure::Other, "cannot wait for " + device());
        if (std::any_of(fds.begin() + 1, fds.end(), [](const pollfd &fd) { return fd.revents; }))
            return fail(SerialPort::Failure::None, "stopped");
        if ((fds[0].revents & ~POLLOUT) && !takeIn())
            return fail(SerialPort::Failure::Other, "the board on " + device() + " went away");
    }
    return true;
}

bool BoardSession::takeIn()
{
    uint8_t buffer[512];
    for (;;) {
        const ssize_t count = ::read(m_port.descriptor(), buffer, sizeof buffer);
        if (count > 0) {
            m_lastHeard = Clock::now();
            m_parser.feed(buffer, size_t(count), [this](const FirmataMessage &m) { handle(m); });
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 && errno == EAGAIN && !m_restarted;
    }
}

void BoardSession::handle(const FirmataMessage &message)
{
    if (message.command == ReportVersion) {
        // A board sends it unasked only when it starts.
        m_restarted = m_started;
        m_versionSeen = true;
    } else if (!m_inputs.take(message) && message.command == StartSysex && !m_board.take(message)) {
        handleSysex(message);
    }
}

void BoardSession::handleSysex(const FirmataMessage &message)
{
    const auto &data = message.data;
    if (data.size() < 3 || data[0] != PinStateResponse || data[1] >= m_pinModes.size())
        return;
    int state = 0;
    for (size_t i = 3; i < data.size() && i < 6; ++i)
        state |= (data[i] & 0x7f) << (7 * (i - 3));
    m_pinModes[data[1]] = data[2];
    m_pinStates[data[1]] = state;
}

uint8_t BoardSession::inputs() const
{
    return m_inputs.inputs(m_pins, m_settings.invert());
}

bool BoardSession::sync(uint8_t outputs, const std::array<uint8_t, 2> &analog)
{
    if (m_port.unsent() == 0) {
        std::vector<uint8_t> bytes = m_outputs.outputsTo(outputs);
        for (int i = 0; i < 2; ++i) {
            const auto message = m_outputs.analogTo(i, analog[size_t(i)]);
            bytes.insert(bytes.end(), message.begin(), message.end());
        }
        if (!bytes.empty())
            return send(bytes);
    }
    return m_port.flush();
}

} // namespace ferrolink
