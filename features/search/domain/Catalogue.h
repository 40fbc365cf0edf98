#pragma once

// The catalogue's filter state and the rules that turn the shared template list into what it lists.

#include "shared/templates/domain/TemplateBaseInfo.h"

#include <QList>
#include <QString>

namespace veskar::search {

using templates::TemplateBaseInfo;

struct SearchingState
{
    /// False lists active templates only.
    bool showInactive = false;

    SearchingState copyWith(std::optional<bool> nextShowInactive = std::nullopt) const
    {
        return SearchingState{nextShowInactive.value_or(showInactive)};
    }
    bool operator==(const SearchingState&) const = default;
};

/// "SearchingState(showInactive: false)".
QString toString(const SearchingState& state);

/// The status filter's two counts, from the whole list whatever the query and filter.
struct StatusCounts
{
    int active = 0;
    int all = 0;
    bool operator==(const StatusCounts&) const = default;
};
StatusCounts statusCounts(const QList<TemplateBaseInfo>& all);

/// Active templates only unless `showInactive`, then those whose lower-cased title (markers
/// included) or short uid holds the lower-cased query. `query` is already trimmed.
QList<TemplateBaseInfo> filteredForms(const QList<TemplateBaseInfo>& all, const SearchingState& state,
                                      const QString& query);

/// Active before inactive, then the later creation first. Negative when `a` goes first.
int byActiveThenTimeDesc(const TemplateBaseInfo& a, const TemplateBaseInfo& b);
QList<TemplateBaseInfo> sortedForms(QList<TemplateBaseInfo> list);

/// "dd.MM.yyyy" of the creation time in the local time zone.
QString createdDateText(const QDateTime& createdAt);

} // namespace veskar::search
