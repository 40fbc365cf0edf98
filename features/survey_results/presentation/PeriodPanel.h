#pragma once

// The period picker of the question-details charts: a button showing the chart's period that opens a
// floating panel with year and quarter presets (with their scan counts), a custom range typed into two
// date fields or picked in a two-month range calendar. The range calendar stands alone too.

#include "features/survey_results/domain/Periods.h"
#include "features/survey_results/presentation/OverlayLayer.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QBoxLayout;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVariantAnimation;

namespace veskar::results {

/// The scan counts per quarter as the panel sees them: loaded, loading or failed.
struct PeriodCounts
{
    std::optional<QList<TimePeriodWithCount>> list;
    bool loading = false;
    bool failed = false;
};

/// "dd.MM.yyyy", or the empty text for none.
QString periodDateText(const std::optional<QDate>& date);

/// The panel's state and rules, apart from its widgets.
class PeriodPanelModel
{
public:
    PeriodPanelModel(const TimePeriod& current, const QDate& today, PeriodCounts counts = {});

    int year = 0;
    /// The first day of the first month the calendar shows.
    QDate month;
    std::optional<QDate> start;
    std::optional<QDate> end;
    /// None for a custom range.
    std::optional<TimePeriod> preset;
    bool awaitingEnd = false;
    bool showErrors = false;
    QString startText;
    QString endText;
    PeriodCounts counts;

    int firstYear() const;
    int lastYear() const;
    /// The years of the drop-down, last first.
    QList<int> years() const;
    /// Scanned pages of `year` (its quarter `quarter`, or the whole year); none while unknown.
    std::optional<int> scanCount(std::optional<int> quarter) const;
    /// A strict "dd.MM.yyyy" inside the year bounds; anything else gives none.
    std::optional<QDate> parse(const QString& text) const;

    void selectPreset(const TimePeriod& period);
    void changeYear(int newYear);
    void selectDay(const QDate& day);
    void editDates(const QString& startField, const QString& endField);
    /// "Własny zakres": custom mode keeping the dates.
    void chooseCustom();
    /// The period to apply, or none (errors are then shown).
    std::optional<TimePeriod> apply();

    QString startError() const;
    QString endError() const;
    QString summaryTitle() const;
    QString summaryDates() const;
    QString hint() const;
    QString statusText() const;
};

/// Where the floating panel goes in a layer of `available` size, below and right-aligned with the anchor.
QRect periodPanelPlacement(const QRect& anchor, const QSize& available, const QSize& wanted);

/// A month calendar (two months side by side from 430 pixels) for picking a range; it keeps no state of
/// its own: the owner gives the month, the range and the bounds and reacts to taps and month changes.
class PeriodRangeCalendar : public QWidget
{
    Q_OBJECT
public:
    explicit PeriodRangeCalendar(QWidget* parent = nullptr);

    void setInputs(const QDate& month, const std::optional<QDate>& start, const std::optional<QDate>& end,
                   const QDate& first, const QDate& last);
    /// Background changes of the days animate over 200 ms unless switched off.
    static void setAnimationsEnabled(bool enabled);
    int shownMonths() const { return m_twoMonths ? 2 : 1; }
    QAbstractButton* dayButton(const QDate& day) const;
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }

signals:
    void dayTapped(const QDate& day);
    void monthChanged(const QDate& month);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct MonthView
    {
        QWidget* box = nullptr;
        QLabel* title = nullptr;
        QList<QAbstractButton*> cells;
    };
    MonthView buildMonth();
    void refresh();

    QDate m_month;
    std::optional<QDate> m_start;
    std::optional<QDate> m_end;
    QDate m_first;
    QDate m_last;
    bool m_twoMonths = false;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    MonthView m_months[2];
};

/// The panel of presets, date fields and the range calendar; "Zastosuj" reports the chosen period.
class TimePeriodPanel : public QWidget
{
    Q_OBJECT
public:
    TimePeriodPanel(const TimePeriod& current, PeriodCounts counts, const QDate& today = QDate::currentDate(),
                    QWidget* parent = nullptr);

    void setCounts(PeriodCounts counts);
    const PeriodPanelModel& model() const { return m_model; }
    PeriodRangeCalendar* calendar() const { return m_calendar; }
    bool stacked() const { return m_stacked; }
    /// Arranges the parts for `width`: side by side from 520 pixels, stacked below.
    void arrange(int width);

signals:
    void applied(const TimePeriod& period);
    void cancelled();
    void retryRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* presetButton(const QString& label, const QString& subtitle, bool counted);
    void refresh();
    void fillFields();
    void apply();

    PeriodPanelModel m_model;
    bool m_stacked = false;
    bool m_filling = false;
    QBoxLayout* m_body = nullptr;
    QBoxLayout* m_footer = nullptr;
    QWidget* m_sidebar = nullptr;
    QToolButton* m_previousYear = nullptr;
    QToolButton* m_nextYear = nullptr;
    QComboBox* m_years = nullptr;
    QList<QPushButton*> m_quarters;
    QPushButton* m_wholeYear = nullptr;
    QPushButton* m_custom = nullptr;
    QPushButton* m_all = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_retry = nullptr;
    QLineEdit* m_startField = nullptr;
    QLineEdit* m_endField = nullptr;
    QLabel* m_startError = nullptr;
    QLabel* m_endError = nullptr;
    PeriodRangeCalendar* m_calendar = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_summaryTitle = nullptr;
    QLabel* m_summaryDates = nullptr;
};

/// The button showing a chart's period; it opens the panel in a floating card and reports a changed
/// period.
class TimePeriodSelector : public QWidget
{
    Q_OBJECT
public:
    explicit TimePeriodSelector(QWidget* parent = nullptr);
    ~TimePeriodSelector() override;

    void setPeriod(const TimePeriod& period);
    void setCounts(PeriodCounts counts);
    void setDisabledFlag(bool disabled);
    /// Called on "Ponów" in the panel.
    void setRetry(std::function<void()> retry) { m_retry = std::move(retry); }

    const TimePeriod& period() const { return m_period; }
    QPushButton* button() const { return m_button; }
    bool isOpen() const { return m_layer != nullptr; }
    TimePeriodPanel* panel() const { return m_panel; }
    void openPanel();
    void closePanel();

signals:
    void periodChanged(const TimePeriod& period);

private:
    void refresh();
    void finish(std::optional<TimePeriod> result);

    TimePeriod m_period;
    PeriodCounts m_counts;
    bool m_disabled = false;
    std::function<void()> m_retry;
    QPushButton* m_button = nullptr;
    QPointer<OverlayLayer> m_layer;
    QPointer<TimePeriodPanel> m_panel;
};

} // namespace veskar::results
