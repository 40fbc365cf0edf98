#pragma once

// The question details of route "questionDetails": the closed question's charts (a primary chart and
// comparison variants with their units, period and source), or the open question's title bar. While
// the templates load the page shows a spinner; when they failed or lack the question, an error view.

#include "features/survey_results/ResultsWiring.h"
#include "features/survey_results/presentation/ChartViews.h"
#include "features/survey_results/presentation/OpenAnswersView.h"

#include <veskar/di/Container.h>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace plenko {
class MarkupText;
}

namespace veskar::results {

class ChartJosFilter;
class SegmentedControl;
class TimePeriodSelector;

struct QuestionPageServices
{
    /// Closes the page; by default pops the route.
    std::function<void(QWidget* from)> back;
    /// The PNG export of one chart, drawn by `view`; the buttons are disabled without it.
    std::function<void(QWidget* from, const ChartData& chart, const QString& questionTitle, AnswerChartView* view)>
        exportPng;
    /// The open answers' dialogs; empty members take the program's own.
    OpenAnswerDialogs openDialogs;
};

/// Columns of the variant grid at the list's width, never more than the variants.
int variantColumns(int width, int variants);

/// The chart list of a closed question; rebuilt from each state, keeping views, open panels and the
/// unit lists of other surveys by chart id.
class ChartListView : public QWidget
{
    Q_OBJECT
public:
    ChartListView(di::Container& container, std::shared_ptr<ClosedQuestionNotifier> holder, QString questionTitle,
                  QuestionPageServices services, QWidget* parent = nullptr);

    void setState(const ClosedQuestionState& state);
    /// The chart's view as drawn now (the capture handle of its PNG export).
    AnswerChartView* viewOf(const QString& chartId) const { return m_views.value(chartId); }
    QPushButton* addButton() const { return m_add; }
    QPushButton* filterButton() const { return m_filterToggle; }
    bool primaryPanelOpen() const { return m_primaryOpen; }
    void setPrimaryPanelOpen(bool open);
    void setVariantPanelOpen(const QString& chartId, bool open);
    /// The width the layout rules use.
    int listWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* emptyState(bool busy);
    void rebuild();
    QWidget* primaryCard(const ChartData& chart, bool hasVariants);
    QWidget* variantCard(const ChartData& chart, const ChartData& primary, int width);
    QWidget* filterPanel(const ChartData& chart, bool primary);
    QWidget* chartArea(const ChartData& chart, int minimum);
    SegmentedControl* typeSelector(const ChartData& chart, bool compact);
    void dropUnplacedControls();

    di::Container& m_container;
    std::shared_ptr<ClosedQuestionNotifier> m_holder;
    QString m_questionTitle;
    QuestionPageServices m_services;
    di::Subscription<AvailablePeriodsNotifier> m_periods;
    QHash<QString, QPointer<ChartJosFilter>> m_unitFilters;
    QHash<QString, QPointer<TimePeriodSelector>> m_periodSelectors;
    std::optional<ClosedQuestionState> m_state;
    QHash<QString, QPointer<AnswerChartView>> m_views;
    QHash<QString, ChartType> m_viewTypes;
    QSet<QString> m_openVariants;
    bool m_primaryOpen = false;
    int m_builtWidth = -1;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_filterToggle = nullptr;
};

class QuestionDetailsPage : public QWidget
{
    Q_OBJECT
public:
    enum class View { loading, failed, closed, open };

    QuestionDetailsPage(di::Container& container, QString templateShortUid, QString questionId,
                        QuestionPageServices services = {}, QWidget* parent = nullptr);

    View view() const { return m_view; }
    QLabel* titleBarText() const { return m_titleBar; }
    QLabel* responseLine() const { return m_responses; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* retryButton() const { return m_retry; }
    ChartListView* chartList() const { return m_list; }
    OpenAnswersContent* openAnswers() const { return m_answers; }
    bool headingBesideButton() const { return m_wideHeading; }
    plenko::MarkupText* heading() const { return m_heading; }
    /// The closed body shows its error view (the state failed).
    bool closedFailed() const { return m_closedFailed; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void renderClosed();
    void buildOpen();
    void rebuildLater();
    void renderOpen();
    void buildClosed(const QuestionInfo& info);
    void relayout(int width);

    di::Container& m_container;
    QString m_shortUid;
    QString m_questionId;
    QuestionPageServices m_services;
    di::Subscription<QuestionInfoNotifier> m_info;
    di::Subscription<ClosedQuestionNotifier> m_closed;
    di::Subscription<OpenQuestionNotifier> m_open;
    View m_view = View::loading;
    bool m_wideHeading = false;
    bool m_closedFailed = false;
    bool m_forceRebuild = false;
    QVBoxLayout* m_root = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_titleBar = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_responses = nullptr;
    QPushButton* m_back = nullptr;
    plenko::MarkupText* m_heading = nullptr;
    QBoxLayout* m_headingRow = nullptr;
    QStackedWidget* m_closedContent = nullptr;
    ChartListView* m_list = nullptr;
    QStackedWidget* m_openContent = nullptr;
    OpenAnswersContent* m_answers = nullptr;
};

} // namespace veskar::results
