/*
 * Holds the status filter and announces its changes; `toggleShowInactive` goes through `setState`,
 * so both share the same equality check.
 */
#pragma once

#include "features/search/domain/Catalogue.h"

#include <QObject>

namespace veskar::search {

/// The catalogue's status filter.
class SearchingNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    const SearchingState& state() const { return m_state; }
    void toggleShowInactive();
    void setState(SearchingState next);

signals:
    void changed();

private:
    SearchingState m_state;
};

} // namespace veskar::search
