#pragma once

// The editor's values. All immutable: an edit yields a new value through the with... copies, where
// passing none to a field that may be none clears it, and not calling the copy keeps the field.

#include "features/creator/domain/LocalTimestamp.h"
#include "features/creator/domain/QuestionKinds.h"
#include "shared/templates/domain/TemplateBaseInfo.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <utility>

namespace veskar::creator {

struct AnswerUi
{
    QString uid;
    int position = 1;
    QString text;
    std::optional<int> code;

    /// A new answer with a fresh uid.
    static AnswerUi create(int position, QString text, std::optional<int> code = std::nullopt);

    AnswerUi withText(QString value) const
    {
        auto c = *this;
        c.text = std::move(value);
        return c;
    }
    AnswerUi withCode(std::optional<int> value) const
    {
        auto c = *this;
        c.code = value;
        return c;
    }
    AnswerUi withUid(QString value) const
    {
        auto c = *this;
        c.uid = std::move(value);
        return c;
    }
    AnswerUi withPosition(int value) const
    {
        auto c = *this;
        c.position = value;
        return c;
    }

    bool operator==(const AnswerUi&) const = default;
};

struct QuestionUi
{
    QString uid;
    int position = 1;
    QString text;
    QuestionType type = QuestionType::open;
    AnswerLayout answerLayout = AnswerLayout::vertical;
    QList<AnswerUi> answers;

    QuestionUi withText(QString value) const
    {
        auto c = *this;
        c.text = std::move(value);
        return c;
    }
    QuestionUi withType(QuestionType value) const
    {
        auto c = *this;
        c.type = value;
        return c;
    }
    QuestionUi withAnswerLayout(AnswerLayout value) const
    {
        auto c = *this;
        c.answerLayout = value;
        return c;
    }
    QuestionUi withAnswers(QList<AnswerUi> value) const
    {
        auto c = *this;
        c.answers = std::move(value);
        return c;
    }
    QuestionUi withUid(QString value) const
    {
        auto c = *this;
        c.uid = std::move(value);
        return c;
    }
    QuestionUi withPosition(int value) const
    {
        auto c = *this;
        c.position = value;
        return c;
    }

    /// Whether the question looks complete (trimmed texts).
    bool isReady() const;
    /// (lower, upper) when the answer texts are consecutive whole numbers, at least two of them.
    std::optional<std::pair<int, int>> numericRange() const;

    bool operator==(const QuestionUi&) const = default;
};

struct CreationPanelState
{
    QString title;
    QString description;
    templates::SurveyType surveyType = templates::SurveyType::standard;
    QList<QuestionUi> questions;
    std::optional<QString> activeQuestionUid;
    bool showValidationErrors = false;
    std::optional<QString> draftUid;
    std::optional<LocalTimestamp> lastSavedAt;
    bool draftSaveFailed = false;

    CreationPanelState withTitle(QString value) const
    {
        auto c = *this;
        c.title = std::move(value);
        return c;
    }
    CreationPanelState withDescription(QString value) const
    {
        auto c = *this;
        c.description = std::move(value);
        return c;
    }
    CreationPanelState withSurveyType(templates::SurveyType value) const
    {
        auto c = *this;
        c.surveyType = value;
        return c;
    }
    CreationPanelState withQuestions(QList<QuestionUi> value) const
    {
        auto c = *this;
        c.questions = std::move(value);
        return c;
    }
    CreationPanelState withActiveQuestionUid(std::optional<QString> value) const
    {
        auto c = *this;
        c.activeQuestionUid = std::move(value);
        return c;
    }
    CreationPanelState withShowValidationErrors(bool value) const
    {
        auto c = *this;
        c.showValidationErrors = value;
        return c;
    }
    CreationPanelState withDraftUid(std::optional<QString> value) const
    {
        auto c = *this;
        c.draftUid = std::move(value);
        return c;
    }
    CreationPanelState withLastSavedAt(std::optional<LocalTimestamp> value) const
    {
        auto c = *this;
        c.lastSavedAt = std::move(value);
        return c;
    }
    CreationPanelState withDraftSaveFailed(bool value) const
    {
        auto c = *this;
        c.draftSaveFailed = value;
        return c;
    }

    /// Still a new survey: no draft, standard, blank title and description, no questions.
    bool isPristine() const;
    int readyQuestionsCount() const;

    bool operator==(const CreationPanelState&) const = default;
};

size_t qHash(const AnswerUi& value, size_t seed = 0);
size_t qHash(const QuestionUi& value, size_t seed = 0);
size_t qHash(const CreationPanelState& value, size_t seed = 0);

QString toString(const AnswerUi& value);
QString toString(const QuestionUi& value);
QString toString(const CreationPanelState& value);

struct DraftAnswerInput
{
    QString text;
    std::optional<int> code;

    static DraftAnswerInput fromAnswerUi(const AnswerUi& answer) { return {answer.text, answer.code}; }
};

struct DraftQuestionInput
{
    QString text;
    QuestionType type = QuestionType::open;
    AnswerLayout answerLayout = AnswerLayout::vertical;
    QList<DraftAnswerInput> answers;

    static DraftQuestionInput fromQuestionUi(const QuestionUi& question);
};

/// The hand-over of a finished design to the generate page. No value equality: every hand-over is a
/// new object, compared by identity, so it travels as a shared pointer to const.
struct TemplateDraft
{
    QString title;
    QString description;
    templates::SurveyType surveyType = templates::SurveyType::standard;
    QList<DraftQuestionInput> questions;
    std::optional<QString> draftUid;

    static std::shared_ptr<const TemplateDraft> fromState(const CreationPanelState& state);
};

using TemplateDraftPtr = std::shared_ptr<const TemplateDraft>;

} // namespace veskar::creator
