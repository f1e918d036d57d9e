// The box's one state: the writes and looks of every way in, and what they found.
#include "boxstate.h"

#include "error.h"
#include "interfacelibrary.h"

#include <algorithm>

namespace ferrolink {

namespace {

bool isRecordedChannel(int channel)
{
    return channel >= 1 && channel <= BoxState::AnalogChannels;
}

// Records `value` for analog channel 1 or 2 in `values`; true when that
// changed what was recorded.
template<typename Values> bool recordChannel(Values &values, int16_t channel, int16_t value)
{
    // Channels outside 1..AnalogChannels record nothing; channel 1 is index 0.
    if (!isRecordedChannel(channel))
        return false;
    auto &recorded = values[size_t(channel - 1)];
    if (recorded == value)
        return false;
    recorded = value;
    return true;
}

} // namespace

BoxState::BoxState(InterfaceLibrary &library, QObject *parent) : QObject(parent), m_library(library)
{
    // A precise timer keeps the watchers' millisecond intervals instead of a coarse timer's slack.
    m_watchTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_watchTimer, &QTimer::timeout, this, &BoxState::look);
}

void BoxState::writeOutputs(int16_t value)
{
    // The library gets every write; only a change in the low eight bits is signalled, so 0x1FF
    // records 0xFF. Trouble is not checked here.
    m_library.DOUT(value);
    const auto lines = uint8_t(value & 0xff);
    if (m_outputs == lines)
        return;
    m_outputs = lines;
    emit outputsChanged(lines);
}

void BoxState::writeAnalogOutput(int16_t channel, int16_t value)
{
    // AOUT is called every time; only channels 1..AnalogChannels are recorded, and only a changed
    // value emits a signal.
    m_library.AOUT(channel, value);
    if (recordChannel(m_analogOutputs, channel, value))
        emit analogOutputChanged(channel, value);
}

int16_t BoxState::readInputs()
{
    const int16_t value = m_library.DIN();
    // A value that came with trouble is returned to the caller but not recorded, so the last good
    // reading stands.
    if (!noteTrouble())
        recordInputs(value);
    return value;
}

int16_t BoxState::readAnalog(int16_t channel)
{
    const int16_t value = m_library.AIN(channel);
    if (!noteTrouble())
        recordAnalog(channel, value);
    return value;
}

void BoxState::look()
{
    // Timer slot: each look reads the inputs and every analog channel through the same recording
    // path as a client's reads.
    try {
        readInputs();
        for (int16_t channel = 1; channel <= AnalogChannels; ++channel)
            readAnalog(channel);
    } catch (const Error &) {
        // A library that cannot be called now is looked at again next time.
    }
}

std::optional<int16_t> BoxState::analogOutput(int channel) const
{
    return isRecordedChannel(channel) ? m_analogOutputs[size_t(channel - 1)] : std::nullopt;
}

std::optional<int16_t> BoxState::analog(int channel) const
{
    return isRecordedChannel(channel) ? m_analog[size_t(channel - 1)] : std::nullopt;
}

void BoxState::setClient(const QString &peer)
{
    if (m_client == peer)
        return;
    m_client = peer;
    emit clientChanged(peer);
}

void BoxState::watch(const QObject *watcher, int interval)
{
    // There is one entry per watcher, so watching again replaces its interval; intervals under 1
    // ms become 1.
    m_watchers[watcher] = std::max(1, interval);
    restartWatch();
}

void BoxState::unwatch(const QObject *watcher)
{
    m_watchers.erase(watcher);
    restartWatch();
}

// True when the library reports trouble now: what it answered is no reading.
bool BoxState::noteTrouble()
{
    const QString trouble = QString::fromStdString(m_library.lastError());
    if (trouble != m_trouble) {
        m_trouble = trouble;
        emit troubleChanged(trouble);
    }
    // An empty lastError() counts as no trouble; troubleChanged fires only when the text changes.
    return !trouble.isEmpty();
}

void BoxState::recordInputs(int16_t value)
{
    if (m_inputs == value)
        return;
    m_inputs = value;
    emit inputsChanged(value);
}

void BoxState::recordAnalog(int16_t channel, int16_t value)
{
    if (recordChannel(m_analog, channel, value))
        emit analogChanged(channel, value);
}

void BoxState::restartWatch()
{
    if (m_watchers.empty()) {
        m_watchTimer.stop();
        return;
    }
    // The timer runs at the shortest interval among the watchers: 100 and 40 give 40, and after
    // the 40 ms watcher leaves, 100.
    const auto shortest
        = std::min_element(m_watchers.begin(), m_watchers.end(),
                           [](const auto &a, const auto &b) { return a.second < b.second; });
    // The timer is restarted only when its interval changes, so adding a slower watcher does not
    // push back the next look.
    if (!m_watchTimer.isActive() || m_watchTimer.interval() != shortest->second)
        m_watchTimer.start(shortest->second);
}

} // namespace ferrolink
