// What a Link holds: its state, its two modes, the input watch and its trouble.
#include "linkprivate.h"

#include "eventwait.h"

#include <QPointer>

namespace ferrolink {

namespace {

constexpr const char *FallbackServer = "127.0.0.1";

} // namespace

Link::Private::Private(Link *link)
    : q(link), local(trouble, [this] { return fallBack(); }), network(link, state, trouble)
{
}

bool Link::Private::pause(float zeit)
{
    const double until = Clock::monotonic().seconds() + double(zeit);
    return waitHandlingEvents({}, until, q) != WaitEnd::WaiterGone;
}

bool Link::Private::fallBack()
{
    const QPointer<Link> alive(q);
    q->IP(QString::fromLatin1(FallbackServer));
    return !alive.isNull();
}

std::optional<qint16> Link::Private::look(qint16 channel)
{
    if (state.isNetworkMode())
        return network.look(channel);
    if (state.looksLocally())
        return local.look(channel);
    return std::nullopt;
}

} // namespace ferrolink
