/*
 * Combines templates, page dates and a period into the dashboard's state, and separately scores
 * closed questions from their mark counts. buildSurveyResults tallies pages with fillCounts, sorts
 * the surveys, settles the selection and then asks questionItemsOf for the selected survey's
 * questions. Two keys are in use: page counts go by the template's short uid, while selection and
 * template lookup go by its uid. The results depend on the arguments alone, so the previous
 * selection has to be passed in on a rebuild.
 */
#include "features/survey_results/domain/Dashboard.h"

#include <QDebug>

#include <algorithm>

namespace veskar::results {

// A template with no page in the period gets no entry, so readers must take a missing key as 0.
QHash<QString, int> fillCounts(const QList<ScanDate>& pages, const SummaryPeriod& period)
{
    QHash<QString, int> counts;
    for (const ScanDate& page : pages) {
        if (period.contains(page.measurementAt))
            ++counts[page.templateShortUid];
    }
    return counts;
}

SurveyResultsState buildSurveyResults(const QList<Template>& templates, const QList<ScanDate>& pages,
                                      const SummaryPeriod& period, const std::optional<QString>& previousSelectedId)
{
    const QHash<QString, int> counts = fillCounts(pages, period);
    SurveyResultsState state;
    for (const Template& t : templates) {
        state.surveys << SurveyItem{
            t.uid, t.shortUid, t.title, t.isActivate, t.createdAt, int(t.questions.size()), counts.value(t.shortUid)};
    }
    // Must run before the selection, whose fallbacks take the first match and thereby the newest
    // survey. Surveys with equal creation times keep their template order.
    std::stable_sort(state.surveys.begin(), state.surveys.end(),
                     [](const SurveyItem& a, const SurveyItem& b) { return a.createdAt > b.createdAt; });

    const auto byId = [&](const QString& id) {
        return std::find_if(state.surveys.cbegin(), state.surveys.cend(),
                            [&](const SurveyItem& s) { return s.id == id; });
    };
    // The previous id is looked up in the new list, so the selected copy carries fresh counts and
    // a vanished survey falls through to the next rule. Without a previous id, fill counts of 0, 5
    // and 2 from newest to oldest select the second survey; if all are 0, the first is taken.
    auto chosen = previousSelectedId ? byId(*previousSelectedId) : state.surveys.cend();
    if (chosen == state.surveys.cend())
        chosen = std::find_if(state.surveys.cbegin(), state.surveys.cend(),
                              [](const SurveyItem& s) { return s.fillCount > 0; });
    if (chosen == state.surveys.cend())
        chosen = state.surveys.cbegin();
    // Still the end iterator only when there are no surveys, which leaves the selection unset and
    // the question list empty.
    if (chosen != state.surveys.cend())
        state.selectedSurvey = *chosen;
    state.questions = questionItemsOf(templates, state.selectedSurvey);
    return state;
}

QList<QuestionItem> questionItemsOf(const QList<Template>& templates, const std::optional<SurveyItem>& survey)
{
    if (!survey)
        return {};
    const auto found =
        std::find_if(templates.cbegin(), templates.cend(), [&](const Template& t) { return t.uid == survey->id; });
    if (found == templates.cend())
        return {};
    // Sorting works on a copy, so the caller's template keeps its own question order.
    QList<Question> questions = found->questions;
    std::stable_sort(questions.begin(), questions.end(),
                     [](const Question& a, const Question& b) { return a.questionNumber < b.questionNumber; });
    QList<QuestionItem> items;
    for (const Question& q : questions)
        items << QuestionItem{q.uid, q.content, q.responseType, q.isNumericScale};
    return items;
}

// A question without a numeric scale gets its number of marks and no average. On a numeric scale,
// marks count only for the question's answers that have an assigned value, so responses can be
// lower than the sum of the counts. Values 1 and 5 marked 3 times and once give a weighted sum of
// 8, 4 responses, an average of 2.0 and a maxScale of 5.
QuestionScore scoreOf(const Question& question, const QList<AnswerMarkCount>& counts)
{
    QHash<QString, int> byAnswer;
    // Adds up instead of assigning, so several entries for one answer are merged.
    for (const AnswerMarkCount& c : counts)
        byAnswer[c.answerUid] += c.count;

    QuestionScore score{question.uid, question.content, std::nullopt, 0.0, 0};
    if (!question.isNumericScale) {
        for (const AnswerMarkCount& c : counts)
            score.responses += c.count;
        return score;
    }
    double weighted = 0.0;
    for (const Answer& answer : question.answers) {
        if (!answer.assignedValue)
            continue;
        const int value = *answer.assignedValue;
        const int count = byAnswer.value(answer.uid);
        // Taken before looking at the count, so a top value that nobody marked still sets the
        // scale. Starting from 0.0, it cannot become negative.
        score.maxScale = std::max(score.maxScale, double(value));
        score.responses += count;
        weighted += double(value) * count;
    }
    // With no responses the average stays unset, which keeps "no data" apart from a real average
    // of 0.
    if (score.responses != 0)
        score.average = weighted / score.responses;
    return score;
}

QDebug operator<<(QDebug out, const SurveyItem& item)
{
    QDebugStateSaver saver(out);
    out.nospace().noquote() << "SurveyItem(id: " << item.id << ", shortUid: " << item.shortUid
                            << ", name: " << item.name << ", isActive: " << item.isActive
                            << ", createdAt: " << item.createdAt.toString(Qt::ISODateWithMs)
                            << ", questionCount: " << item.questionCount << ", fillCount: " << item.fillCount << ')';
    return out;
}

QDebug operator<<(QDebug out, const QuestionItem& item)
{
    QDebugStateSaver saver(out);
    out.nospace().noquote() << "QuestionItem(id: " << item.id << ", title: " << item.title
                            << ", questionType: " << item.questionType << ", isNumericScale: " << item.isNumericScale
                            << ')';
    return out;
}

QDebug operator<<(QDebug out, const QuestionScore& score)
{
    QDebugStateSaver saver(out);
    out.nospace().noquote() << "QuestionScore(questionId: " << score.questionId << ", title: " << score.title
                            << ", average: ";
    // Prints an unset average as null so that it cannot be mistaken for 0 in a log.
    if (score.average)
        out << *score.average;
    else
        out << "null";
    out << ", maxScale: " << score.maxScale << ", responses: " << score.responses << ')';
    return out;
}

QDebug operator<<(QDebug out, const SurveyResultsState& state)
{
    QDebugStateSaver saver(out);
    out.nospace().noquote() << "SurveyResultsState(surveys: " << state.surveys << ", selectedSurvey: ";
    if (state.selectedSurvey)
        out << *state.selectedSurvey;
    else
        out << "null";
    out << ", questions: " << state.questions << ')';
    return out;
}

} // namespace veskar::results
