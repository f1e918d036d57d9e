// Looks at the inputs while someone listens, and says what changed.
#ifndef FERROLINK_INPUTWATCH_H
#define FERROLINK_INPUTWATCH_H

#include <QObject>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>

namespace ferrolink {

// Looks at the inputs every interval() milliseconds while someone listens,
// and emits what changed since the look before. The next look is armed
// only once a look is over, so looks never come faster than the replies to
// them. A look that fails (no connection, no reply, a library error) changes
// nothing; the first value seen is the one later looks compare with.
class InputWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultInterval = 100;

    // `listened(analog)`: whether someone listens to the digital (false) or
    // analog (true) changes. `read(channel)`: the digital inputs (channel 0)
    // or analog input 1 or 2; std::nullopt when the look failed.
    InputWatch(std::function<bool(bool analog)> listened,
               std::function<std::optional<qint16>(qint16 channel)> read,
               QObject *parent = nullptr);

    int interval() const { return m_interval; }
    void setInterval(int milliseconds);
    // Someone may have begun to listen: looks start unless they run.
    void wake();

signals:
    void inputsChanged(qint16 inputs);
    void analogChanged(qint16 channel, qint16 value);

private:
    void look();
    // Reads `channel` and says whether it changed; false when it did not or
    // the read failed.
    bool changed(qint16 channel);

    std::function<bool(bool analog)> m_listened;
    std::function<std::optional<qint16>(qint16 channel)> m_read;
    QTimer m_timer;
    int m_interval = DefaultInterval;
    bool m_looking = false;
    // The values last seen: the digital inputs, analog 1 and 2.
    std::array<std::optional<qint16>, 3> m_seen;
};

} // namespace ferrolink

#endif
