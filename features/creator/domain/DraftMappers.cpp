/*
 * Converts between the editor's state and a saved draft, field by field in both directions. Uids,
 * positions and list order are copied unchanged, so questions and answers keep their identity
 * through saving and loading.
 */
#include "features/creator/domain/DraftMappers.h"

namespace veskar::creator {

// The draft's uid and time come from the arguments; the state's own draftUid and lastSavedAt are
// not read.
SavedDraft CreationPanelStateToDraftMapper::toSavedDraft(const CreationPanelState& state, const QString& name,
                                                         const QString& uid, const LocalTimestamp& savedAt)
{
    SavedDraft draft{uid, name, savedAt, state.title, state.description, state.surveyType, {}};
    for (const auto& question : state.questions) {
        DraftQuestion q{question.uid, question.position, question.text, question.type, question.answerLayout, {}};
        // The braces fill fields by position, and uid and text are both strings, so swapping them
        // would still compile.
        for (const auto& answer : question.answers)
            q.answers.append({answer.uid, answer.position, answer.text, answer.code});
        draft.questions.append(std::move(q));
    }
    return draft;
}

CreationPanelState SavedDraftToStateMapper::toCreationPanelState(const SavedDraft& draft)
{
    CreationPanelState state;
    state.title = draft.title;
    state.description = draft.description;
    state.surveyType = draft.surveyType;
    for (const auto& question : draft.questions) {
        QuestionUi q{question.uid, question.position, question.text, question.type, question.answerLayout, {}};
        for (const auto& answer : question.answers)
            q.answers.append({answer.uid, answer.position, answer.text, answer.code});
        state.questions.append(std::move(q));
    }
    // Ties the editor to the loaded draft; the draft's name has no place in the state.
    state.draftUid = draft.uid;
    state.lastSavedAt = draft.lastSavedAt;
    return state;
}

} // namespace veskar::creator
