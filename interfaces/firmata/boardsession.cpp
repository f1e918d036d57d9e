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
    // What a silent device never read is dropped, so that the close does
    // not wait for it to drain.
    if (m_port.isOpen())
        tcflush(m_port.descriptor(), TCIOFLUSH);
    m_port.close();
    m_failure = failure;
    m_error = message;
    return false;
}

bool BoardSession::send(const std::vector<uint8_t> &bytes)
{
    return m_port.write(bytes.data(), bytes.size());
}

bool BoardSession::start(const std::string &device, const std::vector<int> &wakeFds,
                         Clock::time_point begun)
{
    m_wakeFds = wakeFds;
    m_readyBy = begun + m_timing.openBound();
    if (!m_port.open(device))
        return fail(m_port.failure(), m_port.error());
    const auto answerBy = begun + m_timing.answer;
    // A board that reset on the open sends its version report when it has
    // started, and loses what comes before; one that did not reset answers
    // the question at once.
    // A leading F7 ends whatever message a previous program left unfinished.
    if (!waitFor([this] { return m_versionSeen; }, answerBy, { EndSysex, ReportVersion }))
        return m_port.isOpen()
            ? fail(SerialPort::Failure::Other, "no Firmata board answers on " + device)
            : false;
    m_started = configure();
    return m_started;
}

// Every wait of the set-up ends by the open's deadline.
bool BoardSession::configure()
{
    const std::string &device = m_port.device();
    const auto readyBy = m_readyBy;
    const std::string silent = "the board on " + device + " does not answer its set-up";
    send(sysex(CapabilityQuery));
    send(sysex(AnalogMappingQuery));
    if (!waitFor([this] { return m_board.complete(); }, readyBy))
        return m_port.isOpen() ? fail(SerialPort::Failure::Other, silent) : false;
    std::string lacking;
    const auto pins = m_settings.pinMap().resolve(m_board, m_settings.pullup(), lacking);
    if (!pins)
        return fail(SerialPort::Failure::Other,
                    "the board on " + device + ", " + m_board.description() + ", " + lacking);
    m_pins = *pins;

    // The modes and values the pins hold now: of every mapped pin, and of
    // every pin sharing a port with an output (a port message writes them).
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
    m_pinModes.assign(size_t(m_board.pinCount()), -1);
    m_pinStates.assign(size_t(m_board.pinCount()), 0);
    if (!askPinStates(asked))
        return m_port.isOpen() ? fail(SerialPort::Failure::Other, silent) : false;

    // A pin not yet in its mode is set to it (its value is then 0); the
    // others keep theirs. Setting PWM again would write 0, so it never is.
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
            return m_port.isOpen() ? fail(SerialPort::Failure::Other, silent) : false;
    }
    for (int i = 0; i < 2; ++i)
        m_pwmValues[i] = m_pins.pwmOutputs[i] >= 0 ? m_pinStates[size_t(m_pins.pwmOutputs[i])] : 0;
    m_portValues.fill(0);
    for (int pin : asked) {
        if (m_pinStates[size_t(pin)] & 1)
            m_portValues[pin / 8] |= uint8_t(1 << (pin % 8));
    }

    // Reports of the input ports and the analog channels; the board sends
    // each at once, so the first reading is there when the open returns.
    std::vector<int> inputPorts, channels;
    for (int pin : m_pins.inputs) {
        if (pin >= 0
            && std::find(inputPorts.begin(), inputPorts.end(), pin / 8) == inputPorts.end())
            inputPorts.push_back(pin / 8);
    }
    for (int pin : m_pins.analogInputs) {
        if (pin >= 0)
            channels.push_back(m_board.analogChannel(pin));
    }
    m_portReported.fill(false);
    m_analogReported.fill(false);
    for (int port : inputPorts)
        send({ uint8_t(ReportDigital | port), 1 });
    for (int channel : channels)
        send({ uint8_t(ReportAnalog | channel), 1 });
    const auto reported = [&] {
        return std::all_of(inputPorts.begin(), inputPorts.end(),
                           [this](int port) { return m_portReported[size_t(port)]; })
            && std::all_of(channels.begin(), channels.end(),
                           [this](int channel) { return m_analogReported[size_t(channel)]; });
    };
    if (!waitFor(reported, readyBy))
        return m_port.isOpen() ? fail(SerialPort::Failure::Other, silent) : false;
    return true;
}

bool BoardSession::askPinStates(const std::vector<int> &pins)
{
    for (size_t first = 0; first < pins.size(); first += Batch) {
        const auto end = pins.begin() + long(std::min(pins.size(), first + Batch));
        for (auto pin = pins.begin() + long(first); pin != end; ++pin) {
            m_pinModes[size_t(*pin)] = -1;
            send(sysex(PinStateQuery, { uint8_t(*pin) }));
        }
        const auto answered = [&] {
            return std::all_of(pins.begin() + long(first), end,
                               [this](int pin) { return m_pinModes[size_t(pin)] >= 0; });
        };
        if (!waitFor(answered, m_readyBy))
            return false;
    }
    return true;
}

bool BoardSession::waitFor(const std::function<bool()> &done, Clock::time_point deadline,
                           const std::vector<uint8_t> &ask)
{
    auto askAt = Clock::now();
    while (!done()) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        if (!ask.empty() && now >= askAt) {
            send(ask);
            askAt = now + m_timing.ask;
        }
        const auto until = ask.empty() ? deadline : std::min(deadline, askAt);
        std::vector<pollfd> fds { { m_port.descriptor(), POLLIN, 0 } };
        for (int fd : m_wakeFds)
            fds.push_back({ fd, POLLIN, 0 });
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        if (poll(fds.data(), fds.size(), int(wait)) < 0 && errno != EINTR)
            return fail(SerialPort::Failure::Other, "cannot wait for " + m_port.device());
        if (std::any_of(fds.begin() + 1, fds.end(), [](const pollfd &fd) { return fd.revents; }))
            return fail(SerialPort::Failure::None, "stopped");
        if (fds[0].revents && !takeIn())
            return fail(SerialPort::Failure::Other,
                        "the board on " + m_port.device() + " went away");
    }
    return true;
}

bool BoardSession::takeIn()
{
    uint8_t buffer[512];
    for (;;) {
        const ssize_t count = ::read(m_port.descriptor(), buffer, sizeof buffer);
        if (count > 0) {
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
    const uint8_t command = message.command;
    const size_t low = command & 0x0f;
    if (command == ReportVersion) {
        // A board sends it unasked only when it starts.
        m_restarted = m_started;
        m_versionSeen = true;
    } else if ((command & 0xf0) == DigitalMessage) {
        m_portReports[low] = uint8_t(message.value14());
        m_portReported[low] = true;
    } else if ((command & 0xf0) == AnalogMessage) {
        m_analogReports[low] = message.value14();
        m_analogReported[low] = true;
    } else if (command == StartSysex && !m_board.take(message) && message.data.size() >= 3
               && message.data[0] == PinStateResponse && message.data[1] < m_pinModes.size()) {
        const auto &data = message.data;
        int state = 0;
        for (size_t i = 3; i < data.size() && i < 6; ++i)
            state |= (data[i] & 0x7f) << (7 * (i - 3));
        m_pinModes[data[1]] = data[2];
        m_pinStates[data[1]] = state;
    }
}

uint8_t BoardSession::inputs() const
{
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int pin = m_pins.inputs[size_t(bit)];
        if (pin < 0)
            continue;
        const bool high = (m_portReports[size_t(pin / 8)] >> (pin % 8)) & 1;
        if (high != m_settings.invert())
            value |= uint8_t(1 << bit);
    }
    return value;
}

int BoardSession::analogInput(int index) const
{
    const int pin = m_pins.analogInputs[size_t(index)];
    const int channel = pin >= 0 ? m_board.analogChannel(pin) : -1;
    return channel >= 0 && channel < Ports ? m_analogReports[size_t(channel)] : 0;
}

bool BoardSession::writeOutputs(uint8_t value)
{
    std::array<uint8_t, Ports> wanted = m_portValues;
    for (int bit = 0; bit < 8; ++bit) {
        const int pin = m_pins.outputs[size_t(bit)];
        if (pin < 0)
            continue;
        const auto mask = uint8_t(1 << (pin % 8));
        wanted[size_t(pin / 8)]
            = (value >> bit) & 1 ? wanted[size_t(pin / 8)] | mask : wanted[size_t(pin / 8)] & ~mask;
    }
    for (int port = 0; port < Ports; ++port) {
        if (wanted[size_t(port)] == m_portValues[size_t(port)])
            continue;
        if (!send(digitalPort(port, wanted[size_t(port)])))
            return false;
        m_portValues[size_t(port)] = wanted[size_t(port)];
    }
    return true;
}

uint8_t BoardSession::outputs() const
{
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int pin = m_pins.outputs[size_t(bit)];
        if (pin >= 0 && (m_portValues[size_t(pin / 8)] >> (pin % 8)) & 1)
            value |= uint8_t(1 << bit);
    }
    return value;
}

bool BoardSession::writeAnalog(int index, uint8_t value)
{
    const int pin = m_pins.pwmOutputs[size_t(index)];
    if (pin < 0 || m_pwmValues[size_t(index)] == value)
        return true;
    if (!send(analogWrite(pin, value)))
        return false;
    m_pwmValues[size_t(index)] = value;
    return true;
}

} // namespace ferrolink
