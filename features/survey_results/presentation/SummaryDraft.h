#pragma once

// The period the settings panel edits before it is applied, and the survey's date bounds.

#include "features/survey_results/domain/Dashboard.h"
#include "features/survey_results/domain/Periods.h"

#include <QDate>

namespace veskar::results {

enum class PeriodPreset { last30Days, quarter, whole, custom };

struct DateBounds
{
    QDate first;
    QDate last;
    bool operator==(const DateBounds&) const = default;
};

/// The dated scans of the survey, else its creation day and today; `first` never after `last`.
DateBounds dateBoundsOf(const SurveyItem& survey, const QList<ScanDate>* pages, QDate today);

struct PeriodDraft
{
    PeriodPreset preset = PeriodPreset::whole;
    QDate start;
    QDate end;

    static PeriodDraft fromPeriod(const SummaryPeriod& period, const DateBounds& bounds, QDate today);
    static PeriodDraft forPreset(PeriodPreset preset, const DateBounds& bounds, QDate today);
    SummaryPeriod toPeriod() const;
    /// The end before the start: nothing may be applied.
    bool isInverted() const { return end < start; }
    bool operator==(const PeriodDraft&) const = default;
};

} // namespace veskar::results
