#pragma once

// The charts of one closed question: the first chart and the comparison charts the user adds. Every
// change of a chart's source, units or period fetches that chart's rows; only the latest request of a
// chart is applied, and a failed fetch puts back the settings of the rows still shown.

#include "features/survey_results/application/ResultsNotifiers.h"

#include <QHash>

#include <functional>
#include <memory>

namespace veskar::notices {
class AppNotices;
}

namespace veskar::results {

class ClosedQuestionNotifier : public di::AsyncNotifier<ClosedQuestionState>
{
    Q_OBJECT
public:
    /// Reads a template's units once, without following later reloads.
    using UnitsReader = std::function<QCoro::Task<Result<QList<JosFilterItem>>>(QString templateShortUid)>;

    ClosedQuestionNotifier(QString questionUid, QString templateShortUid, std::shared_ptr<TemplatesNotifier> templates,
                           std::shared_ptr<JosOptionsNotifier> josOptions,
                           std::shared_ptr<AnswerMarkCountRepository> marks, UnitsReader readUnits,
                           std::shared_ptr<notices::AppNotices> notices);

    QCoro::Task<> addChart();
    void removeChart(const QString& chartId);
    void changeChartType(const QString& chartId, ChartType type);
    QCoro::Task<> changeChartSource(QString chartId, ChartSource source);
    QCoro::Task<> changeTimePeriod(QString chartId, TimePeriod period);
    QCoro::Task<> toggleChartJosFilter(QString chartId, JosFilterItem item);
    QCoro::Task<> removeChartJosFilter(QString chartId, JosFilterItem item);
    QCoro::Task<> clearChartJosFilters(QString chartId);
    QCoro::Task<> selectAllChartJos(QString chartId);

private:
    /// What a chart's shown rows were fetched for.
    struct Settings
    {
        ChartSource source;
        JosFilterSet filters;
        TimePeriod period;
    };

    void rebuild();
    QCoro::Task<ClosedQuestionState> build(QList<Template> templates, QList<JosFilterItem> units);
    QCoro::Task<> refreshChart(QString chartId, std::optional<ChartSource> source, std::optional<JosFilterSet> filters,
                               std::optional<TimePeriod> period);
    QCoro::Task<Result<QList<AnswerCount>>> fetchRows(ChartSource source, JosFilterSet filters, TimePeriod period);
    QHash<QString, int> assignedValuesOf(const ChartSource& source) const;
    const ChartData* chart(const QString& chartId) const;
    void replaceChart(const QString& chartId, const std::function<void(ChartData&)>& change);
    void setData(ClosedQuestionState next);

    QString m_questionUid;
    QString m_templateShortUid;
    std::shared_ptr<TemplatesNotifier> m_templates;
    std::shared_ptr<JosOptionsNotifier> m_josOptions;
    std::shared_ptr<AnswerMarkCountRepository> m_marks;
    UnitsReader m_readUnits;
    std::shared_ptr<notices::AppNotices> m_notices;
    int m_buildGeneration = 0;
    QHash<QString, int> m_generations;
    QHash<QString, Settings> m_applied;
    QHash<QString, Question> m_questions;
};

} // namespace veskar::results
