#pragma once

// The scan list: counts, the way back, category chips, file-name search and the cards, built only as
// they scroll into view and kept by scan id.

#include "features/scanning/presentation/ScanWidgets.h"

#include <QHash>
#include <QImage>
#include <QPropertyAnimation>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace veskar::scanning {

/// Page thumbnails decoded off the UI thread at their shown size, once per image path.
class ThumbnailCache : public QObject
{
    Q_OBJECT
public:
    enum class State { loading, ready, unreadable, undecodable };
    struct Entry
    {
        State state = State::loading;
        QImage image;
        QSize natural; ///< the full page's size
    };
    explicit ThumbnailCache(QObject* parent = nullptr);
    /// Starts the read when the path is new.
    Entry request(const QString& path);
    int pending() const { return m_pending; }

signals:
    void ready(const QString& path);

private:
    QHash<QString, Entry> m_entries;
    int m_pending = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~ThumbnailCache() override { *m_alive = false; }
};

class ScanCard : public QFrame
{
    Q_OBJECT
public:
    ScanCard(ThumbnailCache* thumbnails, QWidget* parent = nullptr);
    void setScan(const ScanPtr& scan, int number, bool narrow);
    const ScanPtr& scan() const { return m_scan; }
    /// The height a card of `scan` takes at the given narrowness.
    static int heightFor(const Scan& scan, bool narrow);

    QLabel* titleLabel() const { return m_title; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* analysisLabel() const { return m_analysis; }
    QPushButton* reviewButton() const { return m_review; }
    QWidget* preview() const { return m_preview; }
    ScanPageInfo* pageInfo() const { return m_info; }
    bool isNarrow() const { return m_narrow; }
    /// The thumbnail as far as it is decoded, for the viewer; none while it is read or when it failed.
    std::optional<InitialImageData> previewImage() const;

signals:
    /// `fromPreview`: the thumbnail was clicked, so the viewer may start from its image.
    void openRequested(bool fromPreview);

private:
    void renderThumbnail();

    ThumbnailCache* m_thumbnails;
    ScanPtr m_scan;
    bool m_narrow = false;
    QWidget* m_preview = nullptr;
    QLabel* m_title = nullptr;
    ScanPageInfo* m_info = nullptr;
    QLabel* m_file = nullptr;
    QWidget* m_analysisRow = nullptr;
    QLabel* m_analysis = nullptr;
    QFrame* m_errorBox = nullptr;
    QLabel* m_error = nullptr;
    QFrame* m_chip = nullptr;
    QWidget* m_chipIcon = nullptr;
    QWidget* m_chipRing = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_review = nullptr;
    QWidget* m_side = nullptr;
    QWidget* m_below = nullptr;
};

class ScanListView : public QWidget
{
    Q_OBJECT
public:
    explicit ScanListView(ScanningUiNotifier* notifier, QWidget* parent = nullptr);

    QLabel* countLine() const { return m_countLine; }
    QLabel* unitLine() const { return m_unitLine; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* chip(ScanCategory category) const { return m_chips[int(category)]; }
    QLineEdit* searchField() const { return m_search; }
    QAction* clearSearchAction() const { return m_clearSearch; }
    QWidget* emptyState() const { return m_empty; }
    QLabel* emptyText() const { return m_emptyText; }
    QPushButton* showAllButton() const { return m_showAll; }
    QScrollArea* scrollArea() const { return m_scroll; }
    ThumbnailCache* thumbnails() const { return m_thumbnails; }
    /// The scans shown, after category and search.
    const QList<ScanPtr>& filtered() const { return m_filtered; }
    /// The cards built so far, by scan id.
    const QHash<QString, ScanCard*>& builtCards() const { return m_cards; }
    ScanCard* card(const QString& scanId) const { return m_cards.value(scanId); }
    /// Scrolls so that the card at `index` is built and visible.
    void ensureVisible(int index);
    /// The opacity of the list's first fade-in; none once it has run (or with animations off).
    QPropertyAnimation* fadeIn() const { return m_fadeIn; }

signals:
    /// The viewer opens over these scans at `index`, starting from the thumbnail's image when given.
    void viewerRequested(QList<veskar::scanning::ScanPtr> scans, int index,
                         std::optional<veskar::scanning::InitialImageData> initial);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void relayout();
    void buildVisible();
    bool narrow() const;

    QPointer<ScanningUiNotifier> m_notifier;
    QWidget* m_body = nullptr;
    QPointer<QPropertyAnimation> m_fadeIn;
    bool m_shownOnce = false;
    ThumbnailCache* m_thumbnails = nullptr;
    QLabel* m_countLine = nullptr;
    QLabel* m_unitLine = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_chips[4] = {};
    QLineEdit* m_search = nullptr;
    QAction* m_clearSearch = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyText = nullptr;
    QPushButton* m_showAll = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_canvas = nullptr;
    QList<ScanPtr> m_filtered;
    QList<int> m_offsets;
    QHash<QString, ScanCard*> m_cards;
    bool m_lastNarrow = false;
};

} // namespace veskar::scanning
