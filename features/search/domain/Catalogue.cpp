/*
 * Turns the shared template list into what the catalogue shows: the counts come from the
 * unfiltered list, while the rows pass through `filteredForms` and then `sortedForms`. The
 * functions keep no state and leave the caller's list unchanged.
 */
#include "features/search/domain/Catalogue.h"

#include <algorithm>

namespace veskar::search {

QString toString(const SearchingState& state)
{
    return QStringLiteral("SearchingState(showInactive: %1)")
        .arg(state.showInactive ? QStringLiteral("true") : QStringLiteral("false"));
}

StatusCounts statusCounts(const QList<TemplateBaseInfo>& all)
{
    StatusCounts counts;
    counts.all = int(all.size());
    counts.active = int(std::count_if(all.cbegin(), all.cend(), [](const auto& t) { return t.isActivate; }));
    return counts;
}

QList<TemplateBaseInfo> filteredForms(const QList<TemplateBaseInfo>& all, const SearchingState& state,
                                      const QString& query)
{
    const QString needle = query.toLower();
    QList<TemplateBaseInfo> result;
    for (const auto& t : all) {
        if (!state.showInactive && !t.isActivate)
            continue;
        // An empty query skips this test and so matches every template; otherwise either field may
        // match, so "ab" finds the title "Lab" as well as the uid "AB12".
        if (!needle.isEmpty() && !t.title.toLower().contains(needle) && !t.shortUid.toLower().contains(needle))
            continue;
        result.append(t);
    }
    return result;
}

// With equal status, a template created on 2 May goes before one from 1 May; an inactive one goes
// after active ones whatever its date.
int byActiveThenTimeDesc(const TemplateBaseInfo& a, const TemplateBaseInfo& b)
{
    if (a.isActivate == b.isActivate) {
        if (b.createdAt == a.createdAt)
            return 0;
        return b.createdAt < a.createdAt ? -1 : 1;
    }
    return a.isActivate ? -1 : 1;
}

QList<TemplateBaseInfo> sortedForms(QList<TemplateBaseInfo> list)
{
    // Stable: two templates alike in both keys keep the list's order.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return byActiveThenTimeDesc(a, b) < 0; });
    return list;
}

QString createdDateText(const QDateTime& createdAt)
{
    // The backend delivers UTC; the day the user sees is the local one.
    return createdAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace veskar::search
