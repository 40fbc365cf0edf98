/*
 * Turns an applied summary period into an editable draft and back, and works out the date bounds
 * that fill in missing ends. The functions keep no state, and today is passed in, so one caller
 * can use the same day for the bounds and the draft.
 */
#include "features/survey_results/presentation/SummaryDraft.h"

#include <algorithm>

namespace veskar::results {

namespace {

QDate quarterStart(QDate day)
{
    // Integer division rounds down to the quarter: August gives (8 - 1) / 3 * 3 + 1 = 7, so 1
    // July.
    return QDate(day.year(), (day.month() - 1) / 3 * 3 + 1, 1);
}

} // namespace

DateBounds dateBoundsOf(const SurveyItem& survey, const QList<ScanDate>* pages, QDate today)
{
    QList<QDate> days;
    if (pages != nullptr) {
        for (const ScanDate& page : *pages) {
            if (page.templateShortUid == survey.shortUid && page.measurementAt)
                days.append(page.measurementAt->date());
        }
    }
    // Pages come in no assumed order; sorting makes the first and last entries the earliest and
    // latest scan days.
    std::sort(days.begin(), days.end());
    DateBounds bounds{days.isEmpty() ? survey.createdAt.toLocalTime().date() : days.first(),
                      days.isEmpty() ? today : days.last()};
    // Reached by the fallback dates, when the creation day is invalid or later than today; the
    // bounds then shrink to one day.
    if (!bounds.first.isValid() || bounds.first > bounds.last)
        bounds.first = bounds.last;
    return bounds;
}

PeriodDraft PeriodDraft::fromPeriod(const SummaryPeriod& period, const DateBounds& bounds, QDate today)
{
    PeriodDraft draft;
    draft.start = period.dateStart().value_or(bounds.first);
    draft.end = period.dateEndInclusive().value_or(bounds.last);
    // A range carries no preset, so it is recognised by its dates: with today 30 June, 1 to 30
    // June counts as the last 30 days, both ends included. The same range read a day later is
    // custom.
    if (period.isWhole())
        draft.preset = PeriodPreset::whole;
    else if (period.asQuarter() != nullptr)
        draft.preset = PeriodPreset::quarter;
    else
        draft.preset =
            draft.start == today.addDays(-29) && draft.end == today ? PeriodPreset::last30Days : PeriodPreset::custom;
    return draft;
}

PeriodDraft PeriodDraft::forPreset(PeriodPreset preset, const DateBounds& bounds, QDate today)
{
    switch (preset) {
    case PeriodPreset::last30Days:
        return {preset, today.addDays(-29), today};
    case PeriodPreset::quarter: {
        const QDate start = quarterStart(today);
        // The quarter runs to its last day, even if that is still ahead: 1 January plus three
        // months less a day is 31 March.
        return {preset, start, start.addMonths(3).addDays(-1)};
    }
    case PeriodPreset::whole:
    case PeriodPreset::custom:
        break;
    }
    return {preset, bounds.first, bounds.last};
}

SummaryPeriod PeriodDraft::toPeriod() const
{
    switch (preset) {
    case PeriodPreset::whole:
        return SummaryPeriod::whole();
    case PeriodPreset::quarter:
        // Only the start decides the quarter: July gives (7 - 1) / 3 + 1 = 3. The draft's end is
        // not used here.
        return SummaryPeriod::quarter(start.year(), (start.month() - 1) / 3 + 1);
    case PeriodPreset::last30Days:
    case PeriodPreset::custom:
        break;
    }
    return SummaryPeriod::range(start, end);
}

} // namespace veskar::results
