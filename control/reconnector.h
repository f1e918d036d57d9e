// When a lost connection is tried again: a bounded backoff.
#ifndef FERROLINK_RECONNECTOR_H
#define FERROLINK_RECONNECTOR_H

#include <QObject>
#include <QTimer>

namespace ferrolink {

// The times at which a lost connection is tried again: FirstMilliseconds
// after the loss, then each try waits twice as long as the one before, up to
// LastMilliseconds; reset() starts the count afresh.
class Reconnector : public QObject
{
    Q_OBJECT

public:
    static constexpr int FirstMilliseconds = 1000;
    static constexpr int LastMilliseconds = 30000;

    explicit Reconnector(QObject *parent = nullptr);

    // Arms the next try, unless one is armed already.
    void schedule();
    // The next loss waits FirstMilliseconds again.
    void reset();
    // No more tries until the next schedule().
    void stop();
    bool isScheduled() const { return m_timer.isActive(); }
    // The wait before the next try schedule() arms.
    int nextWait() const { return waitBefore(m_tries); }
    // The wait before try `tries` + 1 of a row.
    static int waitBefore(int tries);

signals:
    void tryNow();

private:
    QTimer m_timer;
    int m_tries = 0;
};

} // namespace ferrolink

#endif
