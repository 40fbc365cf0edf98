#pragma once

// The results side's view of templates, marks, units, page dates and labels. Other features have their
// own Template, Question, Answer and Jos; these live in veskar::results.

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class QDebug;

namespace veskar::results {

enum class QuestionResponseType { closed, open };

struct Answer
{
    QString uid;
    QString content;
    int answerNumber = 0;
    std::optional<int> assignedValue;

    bool operator==(const Answer&) const = default;
};

struct Question
{
    QString uid;
    QString content;
    int questionNumber = 0;
    QuestionResponseType responseType = QuestionResponseType::closed;
    QList<Answer> answers;
    bool isNumericScale = false;

    bool operator==(const Question&) const = default;
};

/// The stored type "openAnswer" is open, every other text closed; "multiNumeric" alone is a scale.
QuestionResponseType responseTypeOf(const QString& storedType);
bool isNumericScaleType(const QString& storedType);

struct Template
{
    QString uid;
    QString shortUid;
    QString title;
    bool isActivate = false;
    QDateTime createdAt;
    QList<Question> questions;

    /// Closed questions by number, then uid in code-unit order.
    QList<Question> closedQuestionsInOrder() const;
    bool operator==(const Template&) const = default;
};

struct AnswerMarkCount
{
    QString answerUid;
    QString answerContent;
    int count = 0;

    bool operator==(const AnswerMarkCount&) const = default;
};

/// The marks of one question in one calendar quarter, all units.
struct QuarterAnswerMarkCounts
{
    int year = 0;
    int quarter = 1;
    QList<AnswerMarkCount> counts;

    bool operator==(const QuarterAnswerMarkCounts&) const = default;
};

struct Jos
{
    QString shortUid;
    QString name;

    bool operator==(const Jos&) const = default;
};

struct ScanDate
{
    QString templateShortUid;
    /// Local wall time of the completion date; none for undated pages.
    std::optional<QDateTime> measurementAt;

    bool operator==(const ScanDate&) const = default;
};

struct TemplateScanCount
{
    QString templateUid;
    QString templateTitle;
    int year = 0;
    int quarter = 1;
    int scanCount = 0;

    bool operator==(const TemplateScanCount&) const = default;
};

struct AnswerTag
{
    QString uid;
    QString name;

    bool operator==(const AnswerTag&) const = default;
};

struct QuestionInfo
{
    QString title;
    QuestionResponseType responseType = QuestionResponseType::closed;

    bool operator==(const QuestionInfo&) const = default;
};

QDebug operator<<(QDebug out, QuestionResponseType type);
QDebug operator<<(QDebug out, const TemplateScanCount& count);
QDebug operator<<(QDebug out, const AnswerMarkCount& count);

} // namespace veskar::results
