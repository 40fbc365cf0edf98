#pragma once

// The results dashboard of route "/summary": the survey overview, its questions with their scores,
// and the settings panel. A reload keeps the previous data on screen.

#include "features/survey_results/ResultsWiring.h"
#include "features/survey_results/presentation/SummarySettingsPanel.h"

#include <veskar/di/Container.h>

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace plenko {
class MarkupText;
}

namespace veskar::theme {
class Spinner;
}

namespace veskar::results {

using theme::Spinner;

struct ResultsPageServices
{
    /// Opens the question's details; by default pushes "questionDetails".
    std::function<void(QWidget* from, const QString& templateShortUid, const QString& questionId)> openQuestion;
    SettingsPanelServices panel;
};

/// Average bar of a numeric question: the status colour and its text.
struct AverageView
{
    std::optional<double> ratio;
    QColor colour;
    QString text;  ///< "Brak średniej" or "Średnia 3.5 / 5"
    QString value; ///< "3.5 / 5", empty without an average
};
AverageView averageViewOf(const std::optional<QuestionScore>& score);

class QuestionResultsList : public QWidget
{
    Q_OBJECT
public:
    QuestionResultsList(di::Container& container, QWidget* parent = nullptr);

    void setSurvey(const SurveyItem& survey, const QList<QuestionItem>& questions);

    QLineEdit* searchField() const { return m_search; }
    QLabel* countLine() const { return m_countLine; }
    QWidget* noMatch() const { return m_noMatch; }
    QLabel* scoresNotice() const { return m_notice; }
    QProgressBar* scoresLoading() const { return m_loading; }
    /// The rows shown, in order.
    QList<QWidget*> rows() const { return m_rows; }
    bool headingInOneRow() const { return m_wideHeading; }

signals:
    void questionTapped(const QuestionItem& question);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    /// What a row's score part shows, so a reload that keeps the last scores touches no row.
    struct ShownScore
    {
        bool loading = false;
        std::optional<QuestionScore> score;
        bool operator==(const ShownScore&) const = default;
    };
    struct Row
    {
        QuestionItem question;
        QFrame* separator = nullptr; ///< the line above; none for the first row
        QWidget* frame = nullptr;
        QLabel* number = nullptr;
        QHBoxLayout* meta = nullptr;
        QVBoxLayout* body = nullptr;
        QLabel* responses = nullptr;
        QWidget* bar = nullptr; ///< the average bar's box, of numeric questions
        QProgressBar* barProgress = nullptr;
        QLabel* barText = nullptr;
        QLabel* barValue = nullptr;
        QColor barColour;
        std::optional<ShownScore> shown;
    };
    static constexpr int kFirstRows = 6;
    static constexpr int kBatchRows = 4;

    void attachScores();
    void rebuildRows();
    void buildRows(int count);
    void filterRows(bool searchChanged);
    void applyScores();
    void updateBanners();
    Row makeRow(const QuestionItem& question);
    static ShownScore shownScoreOf(const QuestionItem& question, const di::AsyncValue<QList<QuestionScore>>* scores);
    void showScore(Row& row, const di::AsyncValue<QList<QuestionScore>>* scores);

    di::Container& m_container;
    di::Subscription<QuestionScoresNotifier> m_scores;
    QPointer<QuestionScoresNotifier> m_scoresHolder;
    std::optional<SurveyItem> m_survey;
    QList<QuestionItem> m_questions;
    bool m_wideHeading = false;
    QBoxLayout* m_headingRow = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_countLine = nullptr;
    QWidget* m_noMatch = nullptr;
    QLabel* m_notice = nullptr;
    QProgressBar* m_loading = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<QWidget*> m_batchBoxes; ///< each holds the rows of one batch
    QList<Row> m_allRows;         ///< built so far, in question order
    QList<QWidget*> m_rows;       ///< the built rows that match the search
    int m_matching = 0;
    QTimer m_batches;
};

class SurveyResultsPage : public QWidget
{
    Q_OBJECT
public:
    enum class View { loading, error, empty, data };

    explicit SurveyResultsPage(di::Container& container, ResultsPageServices services = {}, QWidget* parent = nullptr);

    View view() const { return m_view; }
    bool isTwoColumn() const { return m_twoColumn; }
    QLabel* errorMessage() const { return m_errorMessage; }
    QPushButton* retryButton() const { return m_retry; }
    Spinner* retrySpinner() const { return m_retrySpinner; }
    QuestionResultsList* questionList() const { return m_list; }
    QScrollArea* leftScroll() const { return m_leftScroll; }
    SummarySettingsPanel* settingsPanel() const { return m_panel; }
    QLabel* fillCountLabel() const { return m_fillCount; }
    QLabel* periodLabel() const { return m_periodLabel; }
    QLabel* statusBadge() const { return m_badge; }
    QLabel* title() const { return m_title; }
    void setEntryAnimation(bool enabled) { m_animateEntry = enabled; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void showData(const SurveyResultsState& state);
    void relayout(int width);
    void retry();

    di::Container& m_container;
    ResultsPageServices m_services;
    di::Subscription<SurveyResultsNotifier> m_results;
    di::Subscription<SummaryPeriodNotifier> m_period;
    di::Subscription<ScanDatesNotifier> m_scanDates;
    View m_view = View::loading;
    bool m_retrying = false;
    bool m_twoColumn = false;
    bool m_animateEntry = true;
    bool m_entered = false;
    QVariantAnimation m_entry;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_dataPage = nullptr;
    QLabel* m_errorMessage = nullptr;
    QPushButton* m_retry = nullptr;
    Spinner* m_retrySpinner = nullptr;
    QLabel* m_title = nullptr;
    QBoxLayout* m_body = nullptr;
    QScrollArea* m_leftScroll = nullptr;
    QScrollArea* m_rightScroll = nullptr;
    QVBoxLayout* m_leftColumn = nullptr;
    QWidget* m_overview = nullptr;
    QLabel* m_overviewCaption = nullptr;
    plenko::MarkupText* m_overviewName = nullptr;
    QWidget* m_tiles = nullptr;
    QLabel* m_fillCount = nullptr;
    QLabel* m_periodLabel = nullptr;
    QLabel* m_badge = nullptr;
    SummarySettingsPanel* m_panel = nullptr;
    QuestionResultsList* m_list = nullptr;
};

/// "Aktywna" in green or "Nieaktywna" in grey.
void styleStatusBadge(QLabel* badge, bool isActive);

} // namespace veskar::results
