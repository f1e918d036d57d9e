// The state a Link is in, its transitions, and what each member may do in each.
#include "linkstate.h"

#include <utility>

namespace ferrolink {

LinkState::State LinkState::closing()
{
    return std::exchange(m_state, State::Closing);
}

} // namespace ferrolink
