#pragma once

// The state of one open chart report, keyed by (template uid, period): the template list as the report
// sees it, the progress of the preparation with the questions being refetched, and the document with
// every change of it. Chart types change at once; filters change after their counts were refetched,
// and only the newest request of a question may change it.

#include "features/chart_report/application/PrepareChartPdf.h"
#include "features/survey_results/domain/Periods.h"

#include <veskar/di/AsyncNotifier.h>

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <utility>

namespace veskar::notices {
class AppNotices;
}

namespace veskar::chartreport {

/// (template uid, period) of an open report.
using ChartPdfKey = std::pair<QString, results::SummaryPeriod>;

struct ChartPdfLoadingState
{
    int completed = 0;
    int total = 0; ///< 0 while the number is not known
    QSet<int> updatingQuestions;

    bool operator==(const ChartPdfLoadingState&) const = default;
};

QDebug operator<<(QDebug out, const ChartPdfLoadingState& state);

class ChartPdfLoadingNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const ChartPdfLoadingState& state() const { return m_state; }
    /// Progress of the preparation; clears the updating set.
    void update(int completed, int total);
    void setQuestionLoading(int index, bool loading);
    /// After this the holder ignores every call.
    void dispose() { m_disposed = true; }

signals:
    void changed();

private:
    void setState(ChartPdfLoadingState next);

    ChartPdfLoadingState m_state;
    bool m_disposed = false;
};

/// The signed-in user's templates with their questions and answers; a failure is its AppError.
class ChartPdfTemplatesNotifier : public di::AsyncNotifier<QList<results::Template>>
{
    Q_OBJECT
public:
    ChartPdfTemplatesNotifier(std::shared_ptr<results::TemplateRepository> repository,
                              std::function<void(std::exception_ptr)> reportFailure = {});
};

class ChartPdfPreviewNotifier : public di::AsyncNotifier<ChartPdfDocument>
{
    Q_OBJECT
public:
    struct Dependencies
    {
        std::shared_ptr<PrepareChartPdf> prepare;
        std::shared_ptr<ChartPdfLoadingNotifier> loading;
        std::shared_ptr<ChartPdfTemplatesNotifier> templates;
        std::shared_ptr<notices::AppNotices> notices;
        /// Whether a save of the report is running (filters are refused meanwhile).
        std::function<bool()> isExportBusy;
        /// Fetches the template list anew and rebuilds this holder (the retry).
        std::function<void()> restart;
    };

    /// Starts the preparation at once.
    ChartPdfPreviewNotifier(ChartPdfKey key, Dependencies dependencies,
                            std::function<void(std::exception_ptr)> reportFailure = {});
    ~ChartPdfPreviewNotifier() override;

    /// The document, or null while loading or failed.
    const ChartPdfDocument* document() const { return state().value(); }

    void retry();
    void changeChartType(int index, ChartPdfType type);
    void changeSelectedChartTypes(QSet<int> indices, ChartPdfType type);
    /// The editor's undo: the types recorded before its last chart change.
    void restoreChartTypes(QHash<int, ChartPdfType> types);
    /// The shared change of several questions; true when it was applied. A given filter replaces
    /// dates and label, given units replace the units (empty: all units).
    QCoro::Task<bool> applySelectedSettings(QSet<int> indices, std::optional<ChartPdfType> chartType,
                                            std::optional<ChartPdfQuestionFilter> filter,
                                            std::optional<QList<results::Jos>> units);
    /// One question's filter; true when it was applied.
    QCoro::Task<bool> changeQuestionFilter(int index, ChartPdfQuestionFilter filter);

    /// Ends the running preparation and every running refetch (the container disposed this holder).
    void dispose();

private:
    struct Request;
    QCoro::Task<ChartPdfDocument> build();
    QCoro::Task<bool> changeSelectedFilters(QSet<int> indices,
                                            std::function<ChartPdfQuestionFilter(const ChartPdfQuestion&)> newFilter,
                                            std::optional<ChartPdfType> chartType);
    bool isCurrent(const std::shared_ptr<Request>& request, const QList<int>& indices) const;
    void finish(const std::shared_ptr<Request>& request, const QList<int>& indices);
    void setDocument(ChartPdfDocument document);

    ChartPdfKey m_key;
    Dependencies m_deps;
    /// Per question index, the newest request changing its filter.
    QHash<int, std::shared_ptr<Request>> m_requestTokens;
    /// Cleared when this build ends; the running preparation polls it.
    std::shared_ptr<bool> m_active;
};

} // namespace veskar::chartreport
