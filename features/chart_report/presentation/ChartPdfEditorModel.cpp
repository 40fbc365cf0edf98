/*
 * Tracks which questions are current or marked, holds draft chart type, date and unit changes for
 * the marked ones, and applies, undoes and saves through the callbacks in EditorActions. The
 * document is not stored here: each operation that needs it asks for a snapshot, and the drafts
 * are compared with it to find what is pending. With nothing marked, a type change goes straight
 * to the current question; with marks, it waits for applySelected(). Applying and saving are
 * coroutines, so the model can be reset or destroyed while they wait, and both check for that on
 * resuming. Views redraw on changed().
 */
#include "features/chart_report/presentation/ChartPdfEditorModel.h"

#include <QPointer>

#include <algorithm>

namespace veskar::chartreport {

QString chartTypeLabel(ReportChartType type)
{
    // No default case, so compilers with switch warnings can report a new enumerator left out
    // here; a value outside the enum gives an empty string.
    switch (type) {
    case ReportChartType::bar:
        return QStringLiteral("Słupkowy");
    case ReportChartType::pie:
        return QStringLiteral("Kołowy");
    case ReportChartType::table:
        return QStringLiteral("Tabela");
    case ReportChartType::pieAndBar:
        return QStringLiteral("Kołowy i słupkowy");
    }
    return {};
}

// Gives the untranslated enumerator spelling, in contrast to the Polish text of chartTypeLabel().
QString chartTypeName(ReportChartType type)
{
    switch (type) {
    case ReportChartType::bar:
        return QStringLiteral("bar");
    case ReportChartType::pie:
        return QStringLiteral("pie");
    case ReportChartType::table:
        return QStringLiteral("table");
    case ReportChartType::pieAndBar:
        return QStringLiteral("pieAndBar");
    }
    return {};
}

// Joins the pending kinds in a fixed order, so a type and a date change read "wykres, okres";
// nothing pending gives an empty string. save() passes the result to the pending-save question.
QString PendingEdits::labels() const
{
    QStringList parts;
    if (type)
        parts << QStringLiteral("wykres");
    if (units)
        parts << QStringLiteral("JOS");
    if (dates)
        parts << QStringLiteral("okres");
    return parts.join(QStringLiteral(", "));
}

namespace {

// Same units whatever their order or names: the count against the draft's distinct short uids, and
// every unit of the question among the draft's.
bool sameUnits(const QList<ReportUnit>& units, const QList<ReportUnit>& draft)
{
    QSet<QString> wanted;
    for (const ReportUnit& unit : draft)
        wanted.insert(unit.shortUid);
    // The containment test below passes for a subset: a question with only A against a draft of A
    // and B would count as equal without this size check.
    if (units.size() != wanted.size())
        return false;
    return std::all_of(units.begin(), units.end(),
                       [&wanted](const ReportUnit& unit) { return wanted.contains(unit.shortUid); });
}

// Keeps the first occurrence and the order, since replaceMarked() takes the first entry as the
// anchor.
QList<int> withoutRepeats(const QList<int>& indices)
{
    QList<int> out;
    for (int index : indices) {
        if (!out.contains(index))
            out.append(index);
    }
    return out;
}

// Clears a flag on every way out of a coroutine, unless its owner is gone.
template<typename Owner>
class FlagReset
{
public:
    FlagReset(Owner* owner, bool Owner::*flag)
        : m_owner(owner)
        , m_flag(flag)
    {
    }
    ~FlagReset()
    {
        // The QPointer turns null when the owner is destroyed, so a coroutine that outlives the
        // model does not write into freed memory.
        if (m_owner) {
            (m_owner.data()->*m_flag) = false;
            emit m_owner->changed();
        }
    }
    // A copy would clear the flag at the end of its own scope, while the operation is still
    // running.
    FlagReset(const FlagReset&) = delete;
    FlagReset& operator=(const FlagReset&) = delete;

private:
    QPointer<Owner> m_owner;
    bool Owner::*m_flag;
};

} // namespace

ChartPdfEditorModel::ChartPdfEditorModel(EditorActions actions, QObject* parent)
    : QObject(parent)
    , m_actions(std::move(actions))
{
}

ChartPdfEditorModel::~ChartPdfEditorModel() = default;

void ChartPdfEditorModel::setKey(const QString& templateUid, const results::SummaryPeriod& period)
{
    // The first call has no earlier key to differ from, so it only stores the values, with no
    // reset and no signal.
    const bool other = (m_templateUid && *m_templateUid != templateUid) || (m_period && !(*m_period == period));
    m_templateUid = templateUid;
    m_period = period;
    if (other) {
        resetMarking();
        emit changed();
    }
}

// A new token means the marked indices may point at other questions, so marks and drafts are
// dropped. No signal is emitted here, unlike in setKey().
void ChartPdfEditorModel::documentSeen(const ReportSnapshot& document)
{
    if (m_lastToken && *m_lastToken != document.token)
        resetMarking();
    m_lastToken = document.token;
}

void ChartPdfEditorModel::resetMarking()
{
    m_current = 0;
    m_anchor.reset();
    m_marked.clear();
    m_undoTypes.clear();
    m_draftType.reset();
    m_typeChosen = false;
    m_status.reset();
    m_dataBlocked = false;
    m_draftFilter.reset();
    m_draftUnits.reset();
    m_applying = false;
    // Dropping the token disowns an apply still waiting for its reply: applySelected() finds a
    // different token on resuming and leaves the new state alone.
    m_applyToken.reset();
}

bool ChartPdfEditorModel::exportBusy() const
{
    // A callback that was not supplied counts as not busy.
    return m_actions.exportBusy && m_actions.exportBusy();
}

bool ChartPdfEditorModel::refetching() const
{
    return m_actions.refetching && m_actions.refetching();
}

std::optional<ReportSnapshot> ChartPdfEditorModel::document() const
{
    return m_actions.document ? m_actions.document() : std::nullopt;
}

bool ChartPdfEditorModel::isLocked() const
{
    return m_applying || exportBusy();
}

// Clamps on reading, because m_current is stored unchecked and the document may shrink: 7 with
// five questions gives 4. An empty document also gives 0, so callers must check for questions
// before indexing.
int ChartPdfEditorModel::currentIndex(int count) const
{
    return count <= 0 ? 0 : std::clamp(m_current, 0, count - 1);
}

// Sorts a copy, as m_marked itself keeps the order of marking.
QList<int> ChartPdfEditorModel::markedSorted() const
{
    QList<int> sorted = m_marked;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// A kind is pending as soon as one marked question differs from its draft. A draft equal to all
// marked questions therefore leaves nothing to apply.
PendingEdits ChartPdfEditorModel::pendingEdits(const ReportSnapshot& document) const
{
    PendingEdits edits;
    // Marks made against another document say nothing about this one, so no edits are reported.
    if (m_lastToken && *m_lastToken != document.token)
        return edits;
    const qsizetype count = document.questions.size();
    // One index out of range cancels the whole result; this also guards the indexing below and in
    // applySelected().
    if (std::any_of(m_marked.begin(), m_marked.end(), [count](int i) { return i < 0 || i >= count; }))
        return edits;
    for (int i : m_marked) {
        const ReportQuestion& q = document.questions[i];
        // m_draftType is prefilled from the first marked question, so it alone proves no choice.
        // Marking a bar and then a pie question leaves the draft at bar, yet nothing is pending
        // until chooseType() sets m_typeChosen.
        if (m_typeChosen && m_draftType && q.chartType != *m_draftType)
            edits.type = true;
        if (m_draftFilter
            && (q.filter.start != m_draftFilter->start || q.filter.endInclusive != m_draftFilter->endInclusive))
            edits.dates = true;
        if (m_draftUnits && !sameUnits(q.filter.units, *m_draftUnits))
            edits.units = true;
    }
    return edits;
}

int ChartPdfEditorModel::focusIndex(int count) const
{
    if (m_marked.isEmpty())
        return currentIndex(count);
    if (m_anchor)
        return *m_anchor;
    return markedSorted().first();
}

QList<int> ChartPdfEditorModel::previewedIndices(int count) const
{
    if (m_marked.isEmpty())
        return {currentIndex(count)};
    const QList<int> sorted = markedSorted();
    // Up to four marks are all previewed; from five on only the three lowest are, and nextAction()
    // offers the remaining ones. Marks 7, 2, 5, 0, 9 give 0, 2, 5.
    return sorted.mid(0, sorted.size() <= 4 ? 4 : 3);
}

NextAction ChartPdfEditorModel::nextAction(int count) const
{
    const int current = currentIndex(count);
    const qsizetype m = m_marked.size();
    if (m == 0) {
        // Covers the last question and an empty document alike: there is nothing to move to.
        if (current + 1 >= count)
            return {};
        return {NextAction::Kind::select, current + 1};
    }
    if (m >= 5)
        return {NextAction::Kind::remaining, -1};
    const QList<int> sorted = markedSorted();
    if (!sorted.contains(current))
        return {NextAction::Kind::preview, sorted.first()};
    // Finds the next mark after the current one and wraps at the end: with marks 1, 4, 6, current
    // 4 leads to 6 and current 6 back to 1.
    const auto after = std::upper_bound(sorted.begin(), sorted.end(), current);
    return {NextAction::Kind::preview, after != sorted.end() ? *after : sorted.first()};
}

void ChartPdfEditorModel::select(int index)
{
    if (isLocked())
        return;
    m_current = index;
    // The block belonged to the data shown for the previous question.
    m_dataBlocked = false;
    emit changed();
}

void ChartPdfEditorModel::toggle(int index)
{
    QList<int> next = m_marked;
    if (next.contains(index))
        next.removeAll(index);
    else
        next.append(index);
    replaceMarked(next);
}

// All marking changes pass through here. Emptying the marks discards the drafts, and the first
// mark starts a new draft; going from one non-empty set to another keeps the anchor and drafts.
void ChartPdfEditorModel::replaceMarked(const QList<int>& indices)
{
    if (isLocked())
        return;
    const QList<int> next = withoutRepeats(indices);
    if (next.isEmpty()) {
        m_anchor.reset();
        m_draftType.reset();
        m_typeChosen = false;
        m_draftFilter.reset();
        m_draftUnits.reset();
        m_dataBlocked = false;
    } else if (m_marked.isEmpty()) {
        m_anchor = next.first();
        m_draftType.reset();
        // The index is checked against the document because callers may pass any number; without a
        // match the draft type stays empty.
        if (const std::optional<ReportSnapshot> doc = document();
            doc && next.first() >= 0 && next.first() < doc->questions.size())
            m_draftType = doc->questions[next.first()].chartType;
        m_typeChosen = false;
        m_dataBlocked = false;
    }
    m_marked = next;
    m_status.reset();
    emit changed();
}

void ChartPdfEditorModel::markAll(int count)
{
    // The current question goes first so that it becomes the anchor when nothing was marked. With
    // four questions and current 2, the list 2, 0, 1, 2, 3 is reduced to 2, 0, 1, 3.
    QList<int> all{currentIndex(count)};
    for (int i = 0; i < count; ++i)
        all.append(i);
    replaceMarked(all);
}

void ChartPdfEditorModel::unmarkAll()
{
    replaceMarked({});
}

void ChartPdfEditorModel::chooseType(ReportChartType type)
{
    if (exportBusy())
        return;
    // With marks, the choice is only a draft and the document stays unchanged until
    // applySelected().
    if (!m_marked.isEmpty()) {
        m_draftType = type;
        m_typeChosen = true;
        m_status.reset();
        emit changed();
        return;
    }
    const std::optional<ReportSnapshot> doc = document();
    if (!doc || doc->questions.isEmpty())
        return;
    const int index = currentIndex(int(doc->questions.size()));
    const ReportQuestion& question = doc->questions[index];
    if (question.chartType == type)
        return;
    const ReportChartType previous = question.chartType;
    if (m_actions.changeChartType)
        m_actions.changeChartType(index, type);
    // Replaces the earlier undo record, so only the latest type change can be undone.
    m_undoTypes = {{index, previous}};
    m_status = QStringLiteral("Zmieniono wykres w pytaniu %1.").arg(question.number + 1);
    emit changed();
}

// Returns true only when the changes went through. It does not test m_saving, which lets save()
// call it while its own flag is set.
QCoro::Task<bool> ChartPdfEditorModel::applySelected()
{
    const std::optional<ReportSnapshot> doc = document();
    if (exportBusy() || m_applying || m_dataBlocked || refetching() || !doc || m_marked.isEmpty())
        co_return false;
    const PendingEdits edits = pendingEdits(*doc);
    if (!edits.any())
        co_return false;
    const QList<int> targets = m_marked;
    QMap<int, ReportChartType> record;
    QList<int> changedTypes;
    if (edits.type) {
        for (int i : targets) {
            // Only questions whose type really changes are recorded for undo. Marks of bar, pie,
            // bar with draft pie record two entries, and the status counts two.
            if (doc->questions[i].chartType != *m_draftType) {
                record.insert(i, doc->questions[i].chartType);
                changedTypes.append(i);
            }
        }
    }
    const QSet<int> targetSet(targets.begin(), targets.end());
    if (edits.dates || edits.units) {
        // Each run gets its own token, compared by pointer. A plain flag could not tell this run
        // from one started after a reset.
        auto token = std::make_shared<int>(0);
        m_applyToken = token;
        m_applying = true;
        emit changed();
        QPointer<ChartPdfEditorModel> self(this);
        bool applied = false;
        if (m_actions.applySelectedSettings) {
            QCoro::Task<bool> running =
                m_actions.applySelectedSettings(targetSet, edits.type ? m_draftType : std::nullopt,
                                                edits.dates ? m_draftFilter : std::nullopt,
                                                edits.units ? m_draftUnits : std::nullopt);
            applied = co_await std::move(running);
        }
        if (!self || self->m_applyToken != token)
            co_return false; // a reset or a closed editor: the reply belongs to nobody
        m_applying = false;
        m_applyToken.reset();
        // On failure the marks and drafts stay, so the user can try again.
        if (!applied) {
            emit changed();
            co_return false;
        }
    } else if (m_actions.changeSelectedChartTypes) {
        m_actions.changeSelectedChartTypes(targetSet, *m_draftType);
    }
    // Undo covers chart types only; a change of dates or units alone leaves the earlier record in
    // place.
    if (edits.type)
        m_undoTypes = record;
    // The marks and the draft type stay, but the type no longer counts as chosen until the user
    // picks one again.
    m_typeChosen = false;
    m_draftFilter.reset();
    m_draftUnits.reset();
    m_dataBlocked = false;
    ++m_dataRevision;
    if (edits.dates || edits.units)
        m_status = QStringLiteral("Zmieniono ustawienia w %1 pytaniach.").arg(targets.size());
    else if (changedTypes.size() == 1)
        m_status =
            QStringLiteral("Zmieniono wykres w pytaniu %1.").arg(doc->questions[changedTypes.first()].number + 1);
    else
        m_status = QStringLiteral("Zmieniono wykres w %1 pytaniach.").arg(changedTypes.size());
    emit changed();
    co_return true;
}

void ChartPdfEditorModel::undo()
{
    if (m_undoTypes.isEmpty() || exportBusy())
        return;
    if (m_actions.restoreChartTypes)
        m_actions.restoreChartTypes(m_undoTypes);
    // Emptying the record makes a second undo do nothing.
    m_undoTypes.clear();
    m_typeChosen = false;
    m_draftType.reset();
    m_status = QStringLiteral("Cofnięto ostatnią zmianę wykresu.");
    emit changed();
}

// Makes the question current before its preview opens and returns false while locked, in which
// case the caller should not open it.
bool ChartPdfEditorModel::prepareQuestionPreview(int index)
{
    if (isLocked())
        return false;
    m_current = index;
    emit changed();
    return true;
}

QCoro::Task<void> ChartPdfEditorModel::save()
{
    if (m_saving || m_dataBlocked || m_applying || exportBusy() || refetching())
        co_return;
    // Set before the first wait, so a second save during the question or the apply is refused.
    m_saving = true;
    emit changed();
    const FlagReset<ChartPdfEditorModel> clearSaving(this, &ChartPdfEditorModel::m_saving);
    QPointer<ChartPdfEditorModel> self(this);
    if (const std::optional<ReportSnapshot> doc = document()) {
        const PendingEdits edits = pendingEdits(*doc);
        if (edits.any()) {
            std::optional<PendingSaveDecision> answer;
            if (m_actions.askPendingSave) {
                QCoro::Task<std::optional<PendingSaveDecision>> asking =
                    m_actions.askPendingSave(edits.labels(), int(m_marked.size()));
                answer = co_await std::move(asking);
            }
            // No answer cancels the save. Any answer other than apply goes on to export with the
            // drafts left unapplied.
            if (!answer || !self)
                co_return;
            if (*answer == PendingSaveDecision::apply) {
                QCoro::Task<bool> applying = applySelected();
                const bool applied = co_await std::move(applying);
                if (!applied || !self)
                    co_return;
            }
        }
    }
    if (!self)
        co_return;
    // The state is asked for again, since applying may have started a refetch or the document may
    // have gone during the wait.
    if (document() && !refetching() && m_actions.exportDocument) {
        QCoro::Task<void> exporting = m_actions.exportDocument();
        co_await std::move(exporting);
    }
}

void ChartPdfEditorModel::setDataBlocked(bool blocked)
{
    if (m_dataBlocked == blocked)
        return;
    m_dataBlocked = blocked;
    emit changed();
}

// An empty value withdraws the draft, and pendingEdits() then reports no date change. The old
// status is cleared because it described an earlier action.
void ChartPdfEditorModel::setDatesDraft(std::optional<ReportFilter> filter)
{
    m_draftFilter = std::move(filter);
    m_status.reset();
    emit changed();
}

void ChartPdfEditorModel::setUnitsDraft(std::optional<QList<ReportUnit>> units)
{
    m_draftUnits = std::move(units);
    m_status.reset();
    emit changed();
}

} // namespace veskar::chartreport
