// The reads that wait for a reply, matched to the replies in the order they were asked.
#ifndef FERROLINK_OWEDREADS_H
#define FERROLINK_OWEDREADS_H

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace ferrolink {

// The reads owed a reply, oldest first. Each complete reply goes to the
// oldest read still owed one. A read whose deadline passes gives up but
// keeps its place: its reply, when it comes, is dropped, and every later
// read still gets its own. A reply that no read was sent for is dropped.
// One timer serves every deadline: armed for the earliest, it is not
// touched while replies come in time.
class OwedReads : public QObject
{
    Q_OBJECT

public:
    // One read waiting for its reply; lives on the waiting read's stack.
    struct Read
    {
        std::optional<int16_t> reply;
        bool over = false; // the reply came, or the read gave up
        bool gaveUp = false; // its deadline passed
        std::chrono::steady_clock::time_point giveUpAt;
    };

    explicit OwedReads(QObject *parent = nullptr);

    // `read` waits from now on, until its reply or `giveUpAt`.
    void add(Read *read, std::chrono::steady_clock::time_point giveUpAt);
    // The next reply received: to the oldest read owed one.
    void answer(int16_t reply);
    // No reply will come any more: every read still owed one is over.
    void endAll();
    // Reads that gave up since a read last got its reply.
    int giveUpsInARow() const { return m_giveUpsInARow; }
    void clearGiveUps() { m_giveUpsInARow = 0; }

private:
    void giveUpLateReads();
    void armFor(std::chrono::steady_clock::time_point giveUpAt);

    // nullptr for a read that gave up, whose reply is still to come.
    std::deque<Read *> m_owed;
    QTimer m_deadline;
    int m_giveUpsInARow = 0;
};

} // namespace ferrolink

#endif
