// Carries out one command of ferrolink through a Link and prints its result.
#ifndef FERROLINK_COMMANDRUNNER_H
#define FERROLINK_COMMANDRUNNER_H

#include "exitstatus.h"
#include "invocation.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <array>
#include <cstdint>

namespace ferrolink {

class Link;

// Carries out one command through a Link (local, or a session with a
// server) and prints its result on `out`, one line per result, flushed at
// once so that a pipe sees each line as it comes. The Link clamps as the
// control does. Over the network the results of write, read, analog and
// analog-write are printed only once the session has ended in order, so
// that what is printed was carried out; test and watch print as they go.
class CommandRunner
{
public:
    // watch looks this often (milliseconds) at the inputs.
    static constexpr int WatchIntervalMilliseconds = 100;
    // test: the pause after each step, in seconds, as the control's Test.
    static constexpr float TestStepSeconds = 0.5f;

    CommandRunner(Link &link, const Invocation &invocation, QTextStream &out);

    // Throws Failure for the Link's trouble and for output that cannot be
    // written.
    ExitStatus run();

    // Throws the Failure that stands for the trouble the Link's last member
    // met, if any.
    static void check(const Link &link);

private:
    ExitStatus carryOut();
    void write();
    void read();
    void analog();
    void analogWrite();
    ExitStatus test();
    ExitStatus watch();

    // The inputs that watch shows: the input byte, analog inputs 1 and 2.
    std::array<int16_t, 3> inputs();
    bool outputGone() const;
    QString byte(int16_t value) const;
    void print(const QString &line);
    // A result printed once the work is confirmed.
    void result(const QString &line);

    Link &m_link;
    QStringList m_results;
    const Invocation &m_invocation;
    QTextStream &m_out;
};

} // namespace ferrolink

#endif
