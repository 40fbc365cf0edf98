#pragma once

// The editor's state holder: every edit of the creator page, the validation rules with their Polish
// messages, and saving the design as a local draft.

#include "core/Result.h"
#include "features/creator/application/CreatorPorts.h"
#include "features/creator/domain/CreationPanelState.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace veskar::notices {
class AppNotices;
}

namespace veskar::creator {

/// Told after every successful draft save, so the drafts list reloads (keep-alive: saves that finish
/// after the editor has gone still reach it).
class DraftsChangedHub : public QObject
{
    Q_OBJECT
public:
    void notifyDraftsChanged() { emit draftsChanged(); }
signals:
    void draftsChanged();
};

class DraftSaver;

class CreatingNotifier : public QObject
{
    Q_OBJECT
public:
    CreatingNotifier(std::shared_ptr<SavedDraftRepository> drafts, std::shared_ptr<notices::AppNotices> notices,
                     std::shared_ptr<DraftsChangedHub> hub, QObject* parent = nullptr);
    ~CreatingNotifier() override;

    const CreationPanelState& state() const { return m_state; }
    /// Bumped by every edit that changes the title, description or survey type, or replaces the question list.
    quint64 contentRevision() const { return m_contentRevision; }

    void updateTitle(const QString& text);
    void updateDescription(const QString& text);
    void updateSurveyType(templates::SurveyType type);
    void addQuestion(QuestionType type);
    void updateQuestion(const QString& q, std::optional<QString> text = std::nullopt,
                        std::optional<QuestionType> type = std::nullopt,
                        std::optional<AnswerLayout> answerLayout = std::nullopt);
    void duplicateQuestion(const QString& q);
    void moveQuestion(const QString& q, int offset);
    void removeQuestion(const QString& q);
    void setActiveQuestion(const QString& q);
    void addAnswer(const QString& q);
    void updateAnswer(const QString& q, const QString& a, const QString& text);
    void updateAnswerCode(const QString& q, const QString& a, std::optional<int> code);
    void removeAnswer(const QString& q, const QString& a);
    void setNumericRange(const QString& q, int lower, int upper);

    // Validation: a Polish message or none. Unknown uids throw std::logic_error ("Question not found",
    // "Answer not found").
    std::optional<QString> validateTitle() const;
    std::optional<QString> validateQuestionText(const QString& q) const;
    std::optional<QString> validateQuestionAnswers(const QString& q) const;
    std::optional<QString> validateAnswerText(const QString& q, const QString& a) const;
    std::optional<QString> validateAnswerCode(const QString& q, const QString& a) const;
    /// Only entries with a message, in the order title, noQuestions, questions (by uid, in order).
    QVariantMap validateForm() const;
    bool isFormValid() const;
    /// Shows the messages from now on; whether the design is valid.
    bool triggerValidation();

    /// Saves the current design as a draft. A save asked for while another runs is queued: it runs
    /// once the running one ends, under the uid that one gave, even when this holder is gone meanwhile.
    QCoro::Task<Result<>> saveDraft();
    void restoreDraft(const SavedDraft& draft);

    // Used by the draft saver.
    void applySaved(const QString& uid, const LocalTimestamp& savedAt);
    void applySaveFailed();

signals:
    void changed();
    /// The title, description, survey type or question list was edited (what the autosave watches).
    void contentEdited();

private:
    void setState(CreationPanelState next, bool questionsReplaced = false);
    /// Applies `edit` to question q; nothing when no question has that uid.
    void editQuestion(const QString& q, const std::function<QuestionUi(const QuestionUi&)>& edit);
    const QuestionUi& question(const QString& q) const;
    const AnswerUi& answer(const QString& q, const QString& a) const;

    CreationPanelState m_state;
    quint64 m_contentRevision = 0;
    std::shared_ptr<DraftSaver> m_saver;
};

/// Default answers of a question type and numeric-range answers (fresh uids).
QList<AnswerUi> defaultAnswers(QuestionType type);
QList<AnswerUi> numericRangeAnswers(int lower, int upper);

} // namespace veskar::creator
