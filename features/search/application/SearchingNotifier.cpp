/*
 * Changes the filter state and emits `changed` only when the new state differs from the current
 * one.
 */
#include "features/search/application/SearchingNotifier.h"

namespace veskar::search {

void SearchingNotifier::toggleShowInactive()
{
    setState(m_state.copyWith(!m_state.showInactive));
}

void SearchingNotifier::setState(SearchingState next)
{
    if (next == m_state)
        return;
    m_state = next;
    emit changed();
}

} // namespace veskar::search
