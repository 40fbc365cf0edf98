#pragma once

// "/creator/steps": the publishing run's stages, then the next steps or the failure with a retry.

#include "features/creator/application/GeneratePdfNotifier.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace veskar::di {
class Container;
}

namespace plenko {
class MarkupText;
}

namespace veskar::creator {

struct GeneratePdfPageServices
{
    std::shared_ptr<GeneratePdfNotifier> notifier;
    std::function<void(QWidget* from, const QString& templateUid, const QString& title)> openTemplate;
    std::function<void(QWidget* from)> goPrint;
    std::function<void(QWidget* from)> goSearch;
    std::function<void(QWidget* from)> backToDraft;
};

GeneratePdfPageServices generatePdfPageServices(di::Container& container, const TemplateDraftPtr& draft);

/// "KREATOR ANKIETY": headline, title and the generation card.
class GeneratePdfPage : public QWidget
{
    Q_OBJECT
public:
    enum class View { working, success, error };

    explicit GeneratePdfPage(GeneratePdfPageServices services, QWidget* parent = nullptr);

    View view() const { return m_view; }
    QString headline() const;
    QString percentText() const;
    int progressValue() const;
    /// "Gotowe", "W toku" or "Oczekuje" for each of the five stages.
    QStringList stageStatuses() const;
    /// The index of the stage whose spinner turns; none when no spinner is shown.
    std::optional<int> spinningStage() const;
    QString errorMessage() const;
    QString errorHint() const;
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* listButton() const { return m_list; }
    QPushButton* backButton() const { return m_back; }
    plenko::MarkupText* titleView() const { return m_title; }

private:
    void sync();

    GeneratePdfPageServices m_services;
    View m_view = View::working;
    QLabel* m_headline = nullptr;
    plenko::MarkupText* m_title = nullptr;
    QStackedLayout* m_card = nullptr;
    QWidget* m_working = nullptr;
    QWidget* m_success = nullptr;
    QWidget* m_errorView = nullptr;
    QLabel* m_percent = nullptr;
    QProgressBar* m_bar = nullptr;
    struct StageRow
    {
        QWidget* marker = nullptr;
        QLabel* number = nullptr;
        QWidget* spinner = nullptr;
        QLabel* title = nullptr;
        QLabel* status = nullptr;
    };
    QList<StageRow> m_stages;
    QLabel* m_errorText = nullptr;
    QLabel* m_errorHint = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_list = nullptr;
};

} // namespace veskar::creator
