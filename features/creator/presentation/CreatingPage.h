#pragma once

// The survey editor at "/creator": editing panel and live preview side by side, the back link and the
// footer with draft saving and the generate action.

#include "features/creator/application/CreatorPorts.h"
#include "features/creator/domain/CreationPanelState.h"
#include "features/creator/domain/SavedDraft.h"

#include "veskar/router/Router.h"

#include <QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace veskar::di {
class Container;
}

namespace veskar::creator {

class CreatingNotifier;
class CreatorLivePreview;
class CreatorPreviewNotifier;
class PreviewRequest;
class TemplateCreationPanel;

struct CreatingPageServices
{
    std::shared_ptr<CreatingNotifier> editor;
    std::shared_ptr<SurveyPdfPort> port;
    /// The organisation's logo; none on any failure.
    std::function<QCoro::Task<std::optional<QByteArray>>()> logo;
    /// The organisation's name; none on any failure.
    std::function<QCoro::Task<std::optional<QString>>()> organisationName;
    /// Keeps the automatic save running while the returned value is held.
    std::function<std::shared_ptr<void>()> watchAutosave;
    std::function<void(const QString& message)> warn;
    /// Pushes "creatorSteps" with the design.
    std::function<void(QWidget* from, TemplateDraftPtr draft)> openGenerate;
    /// Pops the page, or goes to "search" when nothing lies below.
    std::function<void(QWidget* from)> back;
};

CreatingPageServices creatingPageServices(di::Container& container);

/// The text of the draft save status, or none when nothing is shown.
std::optional<QString> draftSaveStatusText(const CreationPanelState& state, const QDateTime& now);

/// "Ostatni zapis: …", re-evaluated every 30 seconds while shown. While shown it also keeps the
/// automatic save alive, so a page pushed over the editor ends any pending automatic save.
class DraftSaveStatusLabel : public QWidget
{
    Q_OBJECT
public:
    /// The time source; tests replace it.
    static std::function<QDateTime()> clock;

    DraftSaveStatusLabel(std::shared_ptr<CreatingNotifier> editor, std::function<std::shared_ptr<void>()> watchAutosave,
                         QWidget* parent = nullptr);
    QString text() const;
    bool watchesAutosave() const { return m_autosave != nullptr; }
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::shared_ptr<CreatingNotifier> m_editor;
    std::function<std::shared_ptr<void>()> m_watchAutosave;
    std::shared_ptr<void> m_autosave;
    QTimer* m_timer = nullptr;
    QWidget* m_check = nullptr;
    QLabel* m_text = nullptr;
};

/// Whether the footer may call the form ready.
bool formLooksReady(const CreationPanelState& state);

class CreatingPage : public QWidget, public router::RoutePage
{
    Q_OBJECT
public:
    CreatingPage(CreatingPageServices services, std::optional<SavedDraft> draft, QWidget* parent = nullptr);
    ~CreatingPage() override;

    /// Leaving the editor, by the back link or the system's back action, stores the draft (unless it
    /// is pristine or unchanged). Being dropped by go() saves nothing: that is how the generate page
    /// moves on after publishing, and the published design must not come back as a draft.
    void routePopped() override;

    TemplateCreationPanel* panel() const { return m_panel; }
    CreatorLivePreview* preview() const { return m_previewColumn; }
    QPushButton* generateButton() const { return m_generate; }
    QPushButton* saveButton() const { return m_save; }
    QString statusText() const;
    DraftSaveStatusLabel* saveStatus() const { return m_status; }
    const std::shared_ptr<PreviewRequest>& previewRequest() const { return m_request; }
    const std::shared_ptr<CreatorPreviewNotifier>& previewNotifier() const { return m_preview; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void syncFooter();
    void generate();

    CreatingPageServices m_services;
    std::optional<SavedDraft> m_draft;
    bool m_restored = false;
    std::shared_ptr<PreviewRequest> m_request;
    std::shared_ptr<CreatorPreviewNotifier> m_preview;
    TemplateCreationPanel* m_panel = nullptr;
    CreatorLivePreview* m_previewColumn = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_generate = nullptr;
    QLabel* m_statusText = nullptr;
    DraftSaveStatusLabel* m_status = nullptr;
};

} // namespace veskar::creator
