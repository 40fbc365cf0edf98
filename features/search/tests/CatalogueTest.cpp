// The catalogue's filter and order, the filter state and the card's date.

#include "features/search/application/SearchingNotifier.h"
#include "features/search/domain/Catalogue.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace veskar::search;

namespace {

// The time must be ISO text ending in Z, so that it is read as UTC.
TemplateBaseInfo tmpl(const char* uid, const char* shortUid, const char* title, bool active, const char* createdUtc)
{
    TemplateBaseInfo t;
    t.templateUid = QString::fromUtf8(uid);
    t.shortUid = QString::fromUtf8(shortUid);
    t.title = QString::fromUtf8(title);
    t.isActivate = active;
    t.createdAt = QDateTime::fromString(QString::fromLatin1(createdUtc), Qt::ISODate);
    return t;
}

QStringList uids(const QList<TemplateBaseInfo>& list)
{
    QStringList out;
    for (const auto& t : list)
        out << t.templateUid;
    return out;
}

// Deliberately unsorted: the newest entry, u2, is inactive, so sorting by date alone would give
// another order than sorting by status first.
const QList<TemplateBaseInfo> kList{
    tmpl("u1", "AbC123", "Ankieta **satysfakcji**", true, "2026-03-01T10:00:00Z"),
    tmpl("u2", "XYZ900", "Wypis ze szpitala", false, "2026-05-01T10:00:00Z"),
    tmpl("u3", "QQQ111", "Zgoda pacjenta", true, "2026-04-01T10:00:00Z"),
    tmpl("u4", "OLD001", "Stara ankieta", false, "2025-01-01T10:00:00Z"),
};

// The expected uids stand in the order of kList, since filtering does not sort. With inactive
// forms shown and no query, all four come back as they were.
TEST(Catalogue, FilterTable)
{
    const struct
    {
        bool showInactive;
        const char* query;
        QStringList expected;
    } cases[] = {
        {false, "", {"u1", "u3"}},
        {true, "", {"u1", "u2", "u3", "u4"}},
        {false, "ANKIETA", {"u1"}}, // capitals against a lower-case title
        {true, "ANKIETA", {"u1", "u4"}},
        {false, "abc", {"u1"}},      // mixed-case short uid
        {false, "**satys", {"u1"}},  // markers are part of the stored title
        {false, "satysfakcji ", {}}, // the caller trims; a trailing blank is part of the query
        {false, "wypis", {}},        // only inactive matches
        {true, "wypis", {"u2"}},
        {true, "brak", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uids(filteredForms(kList, SearchingState{c.showInactive}, QString::fromUtf8(c.query))), c.expected)
            << c.query << " showInactive=" << c.showInactive;
    }
}

// Of the active forms, u3 from April precedes u1 from March. u2 from May is newer than both but
// inactive, so it follows them. The comparison is negative when its first argument goes first.
TEST(Catalogue, ActiveFirstThenNewest)
{
    EXPECT_EQ(uids(sortedForms(kList)), (QStringList{"u3", "u1", "u2", "u4"}));
    EXPECT_LT(byActiveThenTimeDesc(kList[0], kList[1]), 0);
    EXPECT_GT(byActiveThenTimeDesc(kList[1], kList[0]), 0);
    EXPECT_EQ(byActiveThenTimeDesc(kList[0], kList[0]), 0);
}

// The second number includes the active forms: two active out of four gives 2 and 4, not 2 and 2.
TEST(Catalogue, CountsComeFromTheWholeList)
{
    EXPECT_EQ(statusCounts(kList), (StatusCounts{2, 4}));
    EXPECT_EQ(statusCounts({}), (StatusCounts{0, 0}));
}

TEST(Catalogue, ToggleAndTextForm)
{
    SearchingNotifier notifier;
    QSignalSpy changed(&notifier, &SearchingNotifier::changed);
    EXPECT_EQ(toString(notifier.state()), QStringLiteral("SearchingState(showInactive: false)"));
    notifier.toggleShowInactive();
    EXPECT_TRUE(notifier.state().showInactive);
    EXPECT_EQ(changed.count(), 1);
    // The state already has this value, so the signal count stays at 1.
    notifier.setState(SearchingState{true});
    EXPECT_EQ(changed.count(), 1);
}

// 23:30 UTC on 31 December is 00:30 on 1 January in Warsaw, one hour ahead in winter, so day,
// month and year all change.
TEST(Catalogue, CreatedDateIsTheLocalDay)
{
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/Warsaw");
    // The C library takes up the changed TZ here, and again after the old value is restored.
    tzset();
    EXPECT_EQ(createdDateText(QDateTime::fromString(QStringLiteral("2026-12-31T23:30:00Z"), Qt::ISODate)),
              QStringLiteral("01.01.2027"));
    EXPECT_EQ(createdDateText(QDateTime::fromString(QStringLiteral("2026-06-15T08:00:00Z"), Qt::ISODate)),
              QStringLiteral("15.06.2026"));
    // A null value means TZ was not set, so it is removed instead of being left empty.
    if (previous.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
}

} // namespace
