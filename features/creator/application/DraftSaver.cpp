/*
 * Writes the editor's design to the draft repository one save at a time, skipping designs that are
 * pristine or already stored. save() puts the requests in order and parks the latest one made
 * meanwhile; saveOnce() does the writing, remembers snapshot and uid, and reports to the editor,
 * the hub and the notices.
 */
#include "features/creator/application/DraftSaver.h"

#include "core/Utils.h"
#include "features/creator/application/CreatingNotifier.h"
#include "features/creator/domain/DraftMappers.h"
#include "shared/notices/application/AppNotices.h"

#include <QCoroSignal>

namespace veskar::creator {

DraftSaver::DraftSaver(std::shared_ptr<SavedDraftRepository> drafts, std::shared_ptr<notices::AppNotices> notices,
                       std::shared_ptr<DraftsChangedHub> hub)
    : m_drafts(std::move(drafts))
    , m_notices(std::move(notices))
    , m_hub(std::move(hub))
{
}

// A restored draft counts as already stored, so saving it unchanged writes nothing.
void DraftSaver::restored(const CreationPanelState& state)
{
    m_snapshot = DraftSnapshot::of(state);
    m_draftUid = state.draftUid;
}

QCoro::Task<Result<>> DraftSaver::save(CreationPanelState state, QPointer<CreatingNotifier> holder)
{
    const auto self = shared_from_this(); // lives until this save and its follow-ups end
    if (m_busy) {
        // Leaving the creator during an autosave must not lose the last edits: the latest request
        // is saved once the running save ends.
        m_queued = std::move(state);
        // If B and C are requested while A is being saved, they get generations 1 and 2, and C
        // replaces B in the queue. Once C's save ends, m_savedGeneration is 2, so both callers
        // return C's result.
        const quint64 generation = ++m_queuedGeneration;
        while (m_savedGeneration < generation)
            co_await qCoro(this, &DraftSaver::followUpSaved);
        co_return m_followUpResult;
    }
    m_busy = true;
    Result<> result;
    try {
        auto first = saveOnce(std::move(state), holder);
        result = co_await first;
        while (m_queued) {
            auto next = std::move(*m_queued);
            // Emptied before the wait, so that a request arriving during this follow-up stays
            // queued for the next pass of the loop.
            m_queued.reset();
            const quint64 generation = m_queuedGeneration;
            auto followUp = saveOnce(std::move(next), holder);
            m_followUpResult = co_await followUp;
            m_savedGeneration = generation;
            emit followUpSaved();
        }
    } catch (...) {
        m_busy = false;
        throw;
    }
    m_busy = false;
    co_return result;
}

QCoro::Task<Result<>> DraftSaver::saveOnce(CreationPanelState state, QPointer<CreatingNotifier> holder)
{
    if (state.isPristine())
        co_return Result<>();
    const auto snapshot = DraftSnapshot::of(state);
    if (m_snapshot && *m_snapshot == snapshot)
        co_return Result<>();

    // A queued state may have been captured before the running save gave the draft its uid.
    // Falling back to the remembered uid keeps both writes under the same one.
    const QString uid = state.draftUid ? *state.draftUid : m_draftUid ? *m_draftUid : generateUuid();
    const auto savedAt = LocalTimestamp::now();
    const QString trimmed = state.title.trimmed();
    const QString name = trimmed.isEmpty() ? QStringLiteral("Szkic bez nazwy") : trimmed;
    auto write = m_drafts->save(CreationPanelStateToDraftMapper::toSavedDraft(state, name, uid, savedAt));
    Result<> result = co_await write;
    if (result) {
        // Updated on success alone, so after a failure the same design still counts as new and the
        // next request tries again.
        m_snapshot = snapshot;
        m_draftUid = uid;
        if (holder)
            holder->applySaved(uid, savedAt);
        if (m_hub)
            m_hub->notifyDraftsChanged();
    } else {
        if (holder)
            holder->applySaveFailed();
        showErrorOnce(result.error());
    }
    co_return result;
}

void DraftSaver::showErrorOnce(const AppErrorPtr& error)
{
    if (!m_notices)
        return;
    // An equal error notice already in the list is enough when repeated saves fail for the same
    // reason.
    for (const auto& notice : m_notices->state()) {
        if (notice.severity == notices::NoticeSeverity::error && notice.message == error->displayMessage()
            && notice.technicalDetails == std::optional<QString>(error->technicalMessage()))
            return;
    }
    m_notices->showError(error);
}

} // namespace veskar::creator
