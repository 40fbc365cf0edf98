#pragma once

// Writes an editor's design as a draft, one save at a time. Owned jointly by the editor's state holder
// and the saves in flight, so a queued follow-up still runs after the editor has gone.

#include "core/Result.h"
#include "features/creator/application/CreatorPorts.h"
#include "features/creator/domain/CreationPanelState.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace veskar::notices {
class AppNotices;
}

namespace veskar::creator {

class CreatingNotifier;
class DraftsChangedHub;

/// What a save compares to decide whether there is anything new to write.
struct DraftSnapshot
{
    QString title;
    QString description;
    QList<QuestionUi> questions;
    templates::SurveyType surveyType = templates::SurveyType::standard;

    static DraftSnapshot of(const CreationPanelState& state)
    {
        return {state.title, state.description, state.questions, state.surveyType};
    }
    bool operator==(const DraftSnapshot&) const = default;
};

class DraftSaver : public QObject, public std::enable_shared_from_this<DraftSaver>
{
    Q_OBJECT
public:
    DraftSaver(std::shared_ptr<SavedDraftRepository> drafts, std::shared_ptr<notices::AppNotices> notices,
               std::shared_ptr<DraftsChangedHub> hub);

    QCoro::Task<Result<>> save(CreationPanelState state, QPointer<CreatingNotifier> holder);
    void restored(const CreationPanelState& state);
    bool isSaving() const { return m_busy; }

signals:
    void followUpSaved();

private:
    QCoro::Task<Result<>> saveOnce(CreationPanelState state, QPointer<CreatingNotifier> holder);
    void showErrorOnce(const AppErrorPtr& error);

    std::shared_ptr<SavedDraftRepository> m_drafts;
    std::shared_ptr<notices::AppNotices> m_notices;
    std::shared_ptr<DraftsChangedHub> m_hub;
    std::optional<DraftSnapshot> m_snapshot;
    std::optional<QString> m_draftUid; ///< the uid of the last successful save or restore
    bool m_busy = false;
    std::optional<CreationPanelState> m_queued; ///< the latest request made during a save
    quint64 m_queuedGeneration = 0;
    quint64 m_savedGeneration = 0;
    Result<> m_followUpResult;
};

} // namespace veskar::creator
