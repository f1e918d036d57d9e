// ferrolink from its arguments to its exit status.
#include "program.h"

#include "commandline.h"
#include "commandrunner.h"
#include "failure.h"
#include "ferrolinklink.h"

#include <QCoreApplication>

namespace ferrolink {

Program::Program() : m_out(stdout), m_err(stderr) { }

int Program::run(const QStringList &arguments)
{
    CommandLine commandLine;
    try {
        const Invocation invocation = commandLine.parse(arguments);
        switch (invocation.command) {
        case Invocation::Command::Help:
            m_out << commandLine.helpText() << Qt::flush;
            return Success;
        case Invocation::Command::Version:
            m_out << QCoreApplication::applicationName() << ' '
                  << QCoreApplication::applicationVersion() << Qt::endl;
            return Success;
        default:
            return carryOut(invocation);
        }
    } catch (const Failure &failure) {
        m_err << "ferrolink: " << failure.message() << Qt::endl;
        if (failure.status() == UsageError)
            m_err << "Try \"ferrolink --help\" for more." << Qt::endl;
        return failure.status();
    }
}

// One Link for local and network work alike. Unlike the control, a library
// that cannot be loaded is reported, not replaced by a server on this PC.
int Program::carryOut(const Invocation &invocation)
{
    Link link;
    link.setFallbackEnabled(false);
    if (invocation.server.isEmpty()) {
        // Checked by the command line already; unset, FERROLINK_INTERFACE
        // decides.
        if (invocation.interface)
            link.setInterface(*invocation.interface, QStringLiteral("--interface"));
        if (invocation.port) {
            link.setCommPort(*invocation.port);
            link.lokalstart();
            CommandRunner::check(link);
        }
    } else {
        link.openSession(invocation.server, invocation.timeoutMilliseconds);
        CommandRunner::check(link);
    }
    return CommandRunner(link, invocation, m_out).run();
}

} // namespace ferrolink
