#pragma once

// The dashboard's settings panel: the survey picker, the period block with its presets and dates
// (edited locally and applied only on "Zastosuj zakres") and the export block.

#include "features/survey_results/application/ResultsNotifiers.h"
#include "features/survey_results/presentation/SummaryDraft.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;

namespace veskar::results {

struct SettingsPanelServices
{
    /// The scan dates when loaded, else null.
    std::function<const QList<ScanDate>*()> scanDates;
    std::function<QDate()> today;
    /// Opens the date picker; an invalid date means it was closed without a choice.
    std::function<QDate(QWidget* parent, const QString& help, QDate initial)> pickDate;
    /// The response export of the survey and applied period; the button is disabled without it.
    std::function<void(QWidget* from, const QString& templateUid, const SummaryPeriod& period)> exportResponses;
    /// The chart report button of the export block, given a reader of the shown survey's uid and the
    /// applied period (none before a survey is shown); no button without it.
    std::function<QWidget*(std::function<std::optional<std::pair<QString, SummaryPeriod>>()> target)> chartReportButton;
};

class SummarySettingsPanel : public QWidget
{
    Q_OBJECT
public:
    SummarySettingsPanel(std::shared_ptr<SummaryPeriodNotifier> period, SettingsPanelServices services,
                         QWidget* parent = nullptr);

    void setSurveys(const QList<SurveyItem>& surveys, const SurveyItem& shown);
    /// The date bounds may have changed (scan dates arrived).
    void refreshBounds();

    const PeriodDraft& draft() const { return m_draft; }
    bool isWide() const { return m_wide; }
    QComboBox* picker() const { return m_picker; }
    QPushButton* presetButton(PeriodPreset preset) const;
    QPushButton* startField() const { return m_startField; }
    QPushButton* endField() const { return m_endField; }
    QPushButton* applyButton() const { return m_apply; }
    QLabel* statusChip() const { return m_status; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* exportButton() const { return m_export; }
    QLabel* exportPeriodLabel() const { return m_exportPeriod; }

signals:
    void surveyChosen(const SurveyItem& survey);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void resetDraft();
    void choosePreset(PeriodPreset preset);
    void pickEnd(bool start);
    void apply();
    void showDraft();
    void relayout(int width);

    std::shared_ptr<SummaryPeriodNotifier> m_period;
    SettingsPanelServices m_services;
    QList<SurveyItem> m_surveys;
    std::optional<SurveyItem> m_shown;
    PeriodDraft m_draft;
    bool m_wide = false;
    QBoxLayout* m_topRow = nullptr;
    QBoxLayout* m_bottomRow = nullptr;
    QWidget* m_bottomDivider = nullptr;
    QComboBox* m_picker = nullptr;
    QList<QPushButton*> m_presets;
    QPushButton* m_startField = nullptr;
    QPushButton* m_endField = nullptr;
    QPushButton* m_apply = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_export = nullptr;
    QLabel* m_exportPeriod = nullptr;
};

/// The date picker of the panel: a calendar from 1 January 2000 to 1 January 2100.
QDate pickDateInDialog(QWidget* parent, const QString& help, QDate initial);

} // namespace veskar::results
