#pragma once

// The chart report editor's own state and every operation on it, without widgets: the current
// question, the marking, the drafts of a shared change, the undo record, the status line and the
// save flow. The report document itself is read and changed through `EditorActions` only.

#include "features/survey_results/domain/Periods.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace veskar::chartreport {

/// The chart of a report page, in the document's order.
enum class ReportChartType { bar, pie, table, pieAndBar };

/// "Słupkowy", "Kołowy", "Tabela", "Kołowy i słupkowy".
QString chartTypeLabel(ReportChartType type);
/// The type's name as identities spell it: "bar", "pie", "table", "pieAndBar".
QString chartTypeName(ReportChartType type);

struct ReportUnit
{
    QString shortUid;
    QString name;

    bool operator==(const ReportUnit&) const = default;
};

/// The data a question's chart counts: days (inclusive, none = open) and units (empty = all).
struct ReportFilter
{
    std::optional<QDate> start;
    std::optional<QDate> endInclusive;
    QString periodLabel;
    QList<ReportUnit> units;

    bool operator==(const ReportFilter&) const = default;
};

struct ReportQuestion
{
    QString questionUid;
    int number = 0;
    QString content;
    ReportChartType chartType = ReportChartType::bar;
    ReportFilter filter;
    /// Changes whenever the question's filter object is replaced.
    quint64 filterIdentity = 0;

    bool operator==(const ReportQuestion&) const = default;
};

/// What the editor sees of the report document. Documents of one preparation share the token.
struct ReportSnapshot
{
    const void* token = nullptr;
    QString title;
    QList<ReportQuestion> questions;

    bool operator==(const ReportSnapshot&) const = default;
};

/// The answer of the dialog shown when saving with unapplied drafts.
enum class PendingSaveDecision { apply, withoutDraft };

/// The document's state holders, the export and the save dialog, as the editor uses them.
struct EditorActions
{
    std::function<std::optional<ReportSnapshot>()> document;
    std::function<bool()> exportBusy;
    /// Some question's counts are being fetched again.
    std::function<bool()> refetching;
    std::function<void(int index, ReportChartType type)> changeChartType;
    std::function<void(const QSet<int>& indices, ReportChartType type)> changeSelectedChartTypes;
    std::function<void(const QMap<int, ReportChartType>& types)> restoreChartTypes;
    std::function<QCoro::Task<bool>(QSet<int> indices, std::optional<ReportChartType> type,
                                    std::optional<ReportFilter> filter, std::optional<QList<ReportUnit>> units)>
        applySelectedSettings;
    std::function<QCoro::Task<void>()> exportDocument;
    /// Shows "Zastosować wybrane ustawienia?"; none when closed without an answer.
    std::function<QCoro::Task<std::optional<PendingSaveDecision>>(QString labels, int marked)> askPendingSave;
};

struct PendingEdits
{
    bool type = false;
    bool dates = false;
    bool units = false;

    bool any() const { return type || dates || units; }
    /// "wykres", "JOS", "okres", in this order, joined by ", ".
    QString labels() const;
};

/// What "Pokaż następne" does.
struct NextAction
{
    enum class Kind { none, select, preview, remaining };
    Kind kind = Kind::none;
    int index = -1;

    bool operator==(const NextAction&) const = default;
};

class ChartPdfEditorModel : public QObject
{
    Q_OBJECT
public:
    explicit ChartPdfEditorModel(EditorActions actions, QObject* parent = nullptr);
    ~ChartPdfEditorModel() override;

    /// The report the editor is opened for; another template or a period that is not equal resets
    /// the marking state.
    void setKey(const QString& templateUid, const results::SummaryPeriod& period);
    /// Called with the document on each build; a new preparation (another token) resets the marking.
    void documentSeen(const ReportSnapshot& document);

    // State.
    int currentIndex(int count) const;
    std::optional<int> anchorIndex() const { return m_anchor; }
    const QList<int>& marked() const { return m_marked; }
    QList<int> markedSorted() const;
    std::optional<ReportChartType> draftType() const { return m_draftType; }
    bool typeChosen() const { return m_typeChosen; }
    const QMap<int, ReportChartType>& undoTypes() const { return m_undoTypes; }
    const std::optional<QString>& statusMessage() const { return m_status; }
    bool isSaving() const { return m_saving; }
    bool isDataBlocked() const { return m_dataBlocked; }
    const std::optional<ReportFilter>& draftFilter() const { return m_draftFilter; }
    const std::optional<QList<ReportUnit>>& draftUnits() const { return m_draftUnits; }
    bool isApplying() const { return m_applying; }
    int dataRevision() const { return m_dataRevision; }

    /// The export runs or a shared change is being applied.
    bool isLocked() const;
    PendingEdits pendingEdits(const ReportSnapshot& document) const;
    /// The question the data panel shows: the current one, else the anchor, else the lowest marked.
    int focusIndex(int count) const;
    /// The current question alone, or the first 4 marked (3 when more are marked).
    QList<int> previewedIndices(int count) const;
    NextAction nextAction(int count) const;

    // Operations.
    void select(int index);
    void toggle(int index);
    void replaceMarked(const QList<int>& indices);
    void markAll(int count);
    void unmarkAll();
    void chooseType(ReportChartType type);
    QCoro::Task<bool> applySelected();
    void undo();
    /// Makes the index current before its enlarged preview opens; false while locked.
    bool prepareQuestionPreview(int index);
    QCoro::Task<void> save();

    // From the data panel.
    void setDataBlocked(bool blocked);
    void setDatesDraft(std::optional<ReportFilter> filter);
    void setUnitsDraft(std::optional<QList<ReportUnit>> units);

signals:
    void changed();

private:
    void resetMarking();
    bool exportBusy() const;
    bool refetching() const;
    std::optional<ReportSnapshot> document() const;

    EditorActions m_actions;
    std::optional<QString> m_templateUid;
    std::optional<results::SummaryPeriod> m_period;

    int m_current = 0;
    std::optional<int> m_anchor;
    QList<int> m_marked;
    std::optional<ReportChartType> m_draftType;
    bool m_typeChosen = false;
    QMap<int, ReportChartType> m_undoTypes;
    std::optional<QString> m_status;
    bool m_saving = false;
    bool m_dataBlocked = false;
    std::optional<ReportFilter> m_draftFilter;
    std::optional<QList<ReportUnit>> m_draftUnits;
    bool m_applying = false;
    std::shared_ptr<int> m_applyToken;
    int m_dataRevision = 0;
    std::optional<const void*> m_lastToken;
};

} // namespace veskar::chartreport
