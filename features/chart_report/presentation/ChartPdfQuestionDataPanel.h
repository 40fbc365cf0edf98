#pragma once

// Where a question's data is changed: its units and its period, each in a section that opens into an
// editor. Alone (nothing marked) each section applies its change to the question at once; with
// marked questions the panel hands drafts to the editor, which applies them to all marked ones.

#include "features/chart_report/presentation/ChartPdfEditorModel.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace veskar::chartreport {

class SectionHeader;

/// A date written exactly as dd.mm.rrrr (two-digit day and month, four-digit year) that exists in
/// the calendar; none otherwise. Surrounding blanks are ignored.
std::optional<QDate> parseStrictDate(const QString& text);

/// "Dane pytania n" for none or one marked question, "Dane zaznaczonych pytań" for more.
QString dataPanelHeading(const ReportSnapshot& document, int questionIndex, const QList<int>& marked);
/// The units section's value: "Wszystkie jednostki", the one unit's name, or "Wybrane jednostki: n".
QString unitsSummary(const QList<ReportUnit>& units);
/// The label a filter gets from its days: "Cały okres", "Od d", "Do d" or "d – d".
QString periodLabelOf(const std::optional<QDate>& start, const std::optional<QDate>& end);

/// The unit options of the template: loading, failed, or the list.
struct UnitOptions
{
    bool loading = true;
    bool failed = false;
    QList<ReportUnit> units;
};

struct DataPanelInputs
{
    ReportSnapshot document;
    int questionIndex = 0;
    std::optional<ReportFilter> groupFilter;
    std::optional<QList<ReportUnit>> groupUnits;
    QList<int> selectedQuestions;
    bool compact = false;
    bool enabled = true;
    /// The question is being refetched.
    bool updating = false;
    /// A report save runs.
    bool exportBusy = false;

    bool operator==(const DataPanelInputs&) const = default;
};

struct DataPanelServices
{
    std::function<QCoro::Task<bool>(int index, ReportFilter filter)> changeQuestionFilter;
    std::function<void(bool blocking)> onDraftStateChanged;
    std::function<void(std::optional<ReportFilter>)> onDatesDraftChanged;
    std::function<void(std::optional<QList<ReportUnit>>)> onUnitsDraftChanged;
    std::function<UnitOptions()> unitOptions;
    std::function<void()> reloadUnitOptions;
    /// Opens the date picker; none when it was closed without a choice.
    std::function<std::optional<QDate>(QWidget* parent, const QString& help, QDate initial, QDate first, QDate last)>
        pickDate;
};

class ChartPdfQuestionDataPanel : public QWidget
{
    Q_OBJECT
public:
    enum class Section { dates, units };

    ChartPdfQuestionDataPanel(DataPanelInputs inputs, DataPanelServices services, QWidget* parent = nullptr);
    ~ChartPdfQuestionDataPanel() override;

    /// New inputs; another question, mode or preparation closes both sections.
    void setInputs(DataPanelInputs inputs);
    const DataPanelInputs& inputs() const { return m_inputs; }
    /// The unit options changed.
    void refreshUnits();

    bool isEditable() const;
    bool isOpen(Section section) const { return m_open.contains(section); }
    void toggleSection(Section section);
    QCoro::Task<void> apply(Section section);
    bool datesSideBySide() const { return m_sideBySide; }
    bool isBlocking() const;

    QLabel* heading() const { return m_heading; }
    QLabel* unitsValue() const { return m_unitsValue; }
    QLabel* datesValue() const { return m_datesValue; }
    QLineEdit* startField() const { return m_start; }
    QLineEdit* endField() const { return m_end; }
    QLabel* startError() const { return m_startError; }
    QLabel* endError() const { return m_endError; }

    /// The date picker's range for an initial date: 1 January 1900 (or earlier) to 31 December 2100 (or later).
    static std::pair<QDate, QDate> pickerRange(QDate initial);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool groupMode() const { return !m_inputs.selectedQuestions.isEmpty(); }
    const ReportQuestion* question() const;
    std::optional<ReportFilter> displayPeriod() const;
    QList<ReportUnit> displayUnits() const;
    bool invalidDates() const;
    QList<ReportUnit> tickedUnits() const;
    void loadSection(Section section);
    void draftChanged(Section section);
    void notifyDraftState();
    void validateDates();
    void pick(bool start);
    void render();
    void rebuildUnitList();
    void arrangeFields();

    DataPanelInputs m_inputs;
    DataPanelServices m_services;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    std::set<Section> m_open;
    QList<ReportUnit> m_known; // units by short uid, in the order they became known
    QList<QString> m_ticked;
    bool m_allUnits = true;
    bool m_datesTouched = false;
    bool m_applying = false;
    bool m_sideBySide = true;
    std::optional<bool> m_lastBlocking;

    QLabel* m_heading = nullptr;
    SectionHeader* m_unitsHeader = nullptr;
    QLabel* m_unitsValue = nullptr;
    QWidget* m_unitsEditor = nullptr;
    QCheckBox* m_allUnitsBox = nullptr;
    QProgressBar* m_unitsLoading = nullptr;
    QWidget* m_unitsFailed = nullptr;
    QLabel* m_noUnits = nullptr;
    QWidget* m_unitList = nullptr;
    QVBoxLayout* m_unitListLayout = nullptr;
    QLabel* m_unitsError = nullptr;
    QWidget* m_unitsActions = nullptr;
    QPushButton* m_unitsApply = nullptr;
    QLabel* m_unitsHint = nullptr;

    SectionHeader* m_datesHeader = nullptr;
    QLabel* m_datesValue = nullptr;
    QWidget* m_datesEditor = nullptr;
    QGridLayout* m_fields = nullptr;
    QWidget* m_startBox = nullptr;
    QWidget* m_endBox = nullptr;
    QLineEdit* m_start = nullptr;
    QLineEdit* m_end = nullptr;
    QLabel* m_startError = nullptr;
    QLabel* m_endError = nullptr;
    QToolButton* m_startPick = nullptr;
    QToolButton* m_endPick = nullptr;
    QPushButton* m_whole = nullptr;
    QWidget* m_datesActions = nullptr;
    QPushButton* m_datesApply = nullptr;
    QLabel* m_datesHint = nullptr;

    QWidget* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
};

} // namespace veskar::chartreport
