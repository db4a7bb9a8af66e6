/*
 * Folds client messages into the channel's round, session and closed state.
 */
#include "channel.h"

namespace zvexch {

void Channel::Record(const ChannelEvent& e, bool keep) {
    if (e.type == 6 || e.type == 7) {
        ++m_rounds;
        m_session = e.session;
        m_counter = 0;
        // A repeated REQUEST takes an online channel offline again.
        m_online = false;
    }
    if (e.type == 13) m_closed = true;
    if (keep) m_events.push_back(e);
}

}  // namespace zvexch
