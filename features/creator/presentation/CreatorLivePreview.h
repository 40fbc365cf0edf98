#pragma once

// The preview column beside the editor: status badge, "Odśwież", the rendered pages and a summary.

#include "features/creator/application/CreatorPreview.h"

#include <QWidget>

#include <memory>

class QBuffer;
class QLabel;
class QPdfDocument;
class QPdfView;
class QPushButton;
class QStackedLayout;

namespace veskar::creator {

class CreatingNotifier;

class CreatorLivePreview : public QWidget
{
    Q_OBJECT
public:
    enum class Badge { rendering, error, stale, current };

    CreatorLivePreview(std::shared_ptr<CreatingNotifier> editor, std::shared_ptr<PreviewRequest> request,
                       std::shared_ptr<CreatorPreviewNotifier> preview, QWidget* parent = nullptr);
    ~CreatorLivePreview() override;

    Badge badge() const { return m_badge; }
    QString badgeText() const;
    QPushButton* refreshButton() const { return m_refresh; }
    /// The bytes the viewer shows; empty before the first rendering.
    QByteArray shownPdf() const { return m_shownBytes; }
    QString stageMessage() const;
    QString questionSummary() const;
    QString pageSummary() const;
    QPdfView* viewer() const { return m_view; }

private:
    void update_();
    void showPdf(const QByteArray& bytes);

    std::shared_ptr<CreatingNotifier> m_editor;
    std::shared_ptr<PreviewRequest> m_request;
    std::shared_ptr<CreatorPreviewNotifier> m_preview;
    Badge m_badge = Badge::rendering;

    QLabel* m_badgeText = nullptr;
    QWidget* m_badgeDot = nullptr;
    QWidget* m_badgeBox = nullptr;
    QPushButton* m_refresh = nullptr;
    QStackedLayout* m_stage = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_errorView = nullptr;
    QLabel* m_errorText = nullptr;
    QPdfView* m_view = nullptr;
    QLabel* m_questions = nullptr;
    QLabel* m_pages = nullptr;
    // The viewer reads from the buffer while its document lives.
    std::unique_ptr<QBuffer> m_buffer;
    QPdfDocument* m_document = nullptr;
    QByteArray m_shownBytes;
};

} // namespace veskar::creator
