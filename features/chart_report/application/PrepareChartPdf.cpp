/*
 * Turns mark counts fetched per question into report pages, and recounts a single page for another
 * filter. The preparation starts a group of queries together, collects their replies in question
 * order, and builds pages from them through the helpers above it; its caller hears of progress and
 * can stop it between groups. The recount needs no template, because the existing page carries its
 * answer list. Both paths join counts to answers by uid, so an answer the reply leaves out stays
 * on the page with 0.
 */
#include "features/chart_report/application/PrepareChartPdf.h"

#include "features/chart_report/ChartReportErrors.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace veskar::chartreport {

namespace {

QHash<QString, int> countsByAnswer(const QList<results::AnswerMarkCount>& counts)
{
    QHash<QString, int> byAnswer;
    for (const results::AnswerMarkCount& entry : counts)
        byAnswer.insert(entry.answerUid, entry.count); // a later row of the same uid wins
    return byAnswer;
}

// The rows follow the question's own answers, not the reply: texts come from the template and a
// returned uid the question does not have is dropped. The stable sort keeps answers with equal
// numbers in their template order.
ChartPdfQuestion pageOf(const results::Question& question, const QList<results::AnswerMarkCount>& returned,
                        const ChartPdfQuestionFilter& filter)
{
    const QHash<QString, int> byAnswer = countsByAnswer(returned);
    QList<results::Answer> answers = question.answers;
    std::stable_sort(answers.begin(), answers.end(), [](const results::Answer& a, const results::Answer& b) {
        return a.answerNumber < b.answerNumber;
    });
    QList<results::AnswerMarkCount> counts;
    for (const results::Answer& answer : answers)
        counts << results::AnswerMarkCount{answer.uid, answer.content, byAnswer.value(answer.uid, 0)};
    return ChartPdfQuestion{question.uid, question.questionNumber, question.content, counts, ChartPdfType::bar, filter};
}

} // namespace

PrepareChartPdf::PrepareChartPdf(std::shared_ptr<results::AnswerMarkCountRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Result<QList<ChartPdfQuestion>>> PrepareChartPdf::operator()(
    results::Template templ, std::optional<QDate> start, std::optional<QDate> endInclusive,
    std::optional<QString> periodLabel, std::function<void(int, int)> onProgress,
    std::function<bool()> isCancelled) const
{
    // With no closed questions the loop is skipped, and the result is an empty list with neither
    // callback called.
    const QList<results::Question> questions = templ.closedQuestionsInOrder();
    const int total = int(questions.size());
    const ChartPdfQuestionFilter filter(start, endInclusive, periodLabel);
    const auto repository = m_repository; // alive for the whole preparation, whatever happens to us
    QList<ChartPdfQuestion> pages;
    for (int first = 0; first < total; first += kGroupSize) {
        if (isCancelled())
            co_return Err(std::make_shared<ChartPdfPreparationCancelled>());
        // The last group may be short: 10 questions run as 0–3, 4–7 and 8–9.
        const int end = std::min(total, first + kGroupSize);
        std::vector<QCoro::Task<Result<QList<results::AnswerMarkCount>>>> queries;
        for (int i = first; i < end; ++i)
            queries.push_back(repository->fetchAnswerMarkCounts(questions[i].uid,
                                                                results::MarkCountQuery{start, endInclusive, {}}));
        std::vector<Result<QList<results::AnswerMarkCount>>> replies;
        for (auto& query : queries) // all were started above; this only collects them in order
            replies.push_back(co_await query);
        // Polled before the replies are looked at, so a cancellation during the wait wins over a
        // failed query and no further progress is reported.
        if (isCancelled())
            co_return Err(std::make_shared<ChartPdfPreparationCancelled>());
        for (int i = first; i < end; ++i) {
            // Replies count from the group's start: question 5 in the group starting at 4 is reply
            // 1. One failure discards the pages built so far.
            const auto& reply = replies[std::size_t(i - first)];
            if (!reply)
                co_return Err(reply.error());
            pages << pageOf(questions[i], *reply, filter);
        }
        onProgress(int(pages.size()), total);
    }
    co_return Ok(QList<ChartPdfQuestion>(pages));
}

QCoro::Task<Result<ChartPdfQuestion>> PrepareChartPdf::refreshQuestion(ChartPdfQuestion question,
                                                                       ChartPdfQuestionFilter filter) const
{
    const auto repository = m_repository;
    auto pending = repository->fetchAnswerMarkCounts(
        question.questionUid, results::MarkCountQuery{filter.start(), filter.endInclusive(), filter.josShortUids()});
    auto reply = co_await std::move(pending);
    if (!reply)
        co_return Err(reply.error());
    // Walking the old rows keeps their order and texts; their old numbers are dropped.
    const QHash<QString, int> byAnswer = countsByAnswer(*reply);
    QList<results::AnswerMarkCount> counts;
    for (const results::AnswerMarkCount& entry : question.counts)
        counts << results::AnswerMarkCount{entry.answerUid, entry.answerContent, byAnswer.value(entry.answerUid, 0)};
    co_return Ok(question.withResults(filter, counts));
}

} // namespace veskar::chartreport
