#pragma once

// Builds the pages of a new chart report from the backend's mark counts, four questions at a time,
// and refetches one page after its filter has changed.

#include "features/chart_report/domain/ChartPdfModel.h"
#include "features/survey_results/application/ResultsRepositories.h"

#include "core/Result.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace veskar::chartreport {

class PrepareChartPdf
{
public:
    /// Questions queried at once; the next group starts when the slowest of a group has answered.
    static constexpr int kGroupSize = 4;

    explicit PrepareChartPdf(std::shared_ptr<results::AnswerMarkCountRepository> repository);

    /// The pages of the template's closed questions. `onProgress(done, total)` runs after each group;
    /// `isCancelled` is polled before and after each group and turns into ChartPdfPreparationCancelled.
    QCoro::Task<Result<QList<ChartPdfQuestion>>> operator()(results::Template templ, std::optional<QDate> start,
                                                            std::optional<QDate> endInclusive,
                                                            std::optional<QString> periodLabel,
                                                            std::function<void(int, int)> onProgress,
                                                            std::function<bool()> isCancelled) const;

    /// The question's answer options with counts for `filter`.
    QCoro::Task<Result<ChartPdfQuestion>> refreshQuestion(ChartPdfQuestion question,
                                                          ChartPdfQuestionFilter filter) const;

private:
    std::shared_ptr<results::AnswerMarkCountRepository> m_repository;
};

} // namespace veskar::chartreport
