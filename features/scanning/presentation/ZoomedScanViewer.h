#pragma once

// The page viewer: an overlay over the screen's content area that pages through the scans the list
// showed, draws every answer box over the page image, zooms and pans, and corrects single marks.

#include "features/scanning/presentation/ScanWidgets.h"

#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QImage>
#include <QMap>
#include <QMenu>

class QLabel;

class QStackedWidget;
class QToolButton;

namespace veskar::scanning {

class AnswerBoxItem;

/// One page image fitted into the view, one box per answer; wheel zooms (0.5 to 5), drag pans.
class ScanImageWithAnswers : public QGraphicsView
{
    Q_OBJECT
public:
    explicit ScanImageWithAnswers(QWidget* parent = nullptr);
    /// `reduced` holds the page at halved sizes, so that a fitted page is drawn from a small copy;
    /// `natural` is the page's size in pixels, which the boxes are measured in (the image may be a
    /// smaller preview of it).
    void setPage(const QImage& image, const QList<QImage>& reduced, QSize natural, const QList<MatchedAnswer>& answers,
                 bool overlay, bool saving);
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    void resetZoom() { setZoom(1.0); }
    /// The display scale of the fitted page (shown width / image width), without the zoom.
    double fitScale() const;
    QList<AnswerBoxItem*> boxes() const;
    AnswerBoxItem* box(const QString& answerUid) const;

signals:
    void toggleRequested(const QString& answerUid);
    void restoreMenuRequested(const QString& answerUid, QPoint globalPos, bool fromLongPress);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    /// Pinches: a touchpad's zoom gesture and a touch screen's two fingers.
    bool viewportEvent(QEvent* event) override;

private:
    void applyTransform();
    void zoomBy(double factor);
    QGraphicsScene* m_scene;
    QGraphicsItem* m_page = nullptr;
    qint64 m_pageKey = 0;
    QSize m_imageSize;
    double m_zoom = 1.0;
};

class AnswerBoxItem : public QGraphicsRectItem
{
public:
    AnswerBoxItem(const MatchedAnswer& answer, const QRectF& rect, bool saving, ScanImageWithAnswers* view);
    const MatchedAnswer& answer() const { return m_answer; }
    QColor colour() const;
    int borderWidth() const;
    bool canToggle() const;
    bool canRestore() const;
    QString label() const;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    MatchedAnswer m_answer;
    bool m_saving;
    ScanImageWithAnswers* m_view;
    QTimer m_longPress;
    bool m_longPressed = false;
};

/// Whether a restore may run now for this answer of a scan.
bool canRestoreAnswer(const MatchedAnswer& answer, bool saving);

class ZoomedScanViewer : public QWidget
{
    Q_OBJECT
public:
    enum class PageState { loading, shown, noImage, undecodable };

    /// Opens over `host` (the content area) and returns at once; `initial`, the list's thumbnail of the
    /// page at `index`, is shown until the whole page has been read.
    static ZoomedScanViewer* show(ScanningUiNotifier* notifier, QWidget* host, QList<ScanPtr> scans, int index,
                                  std::optional<InitialImageData> initial = std::nullopt);

    int currentIndex() const { return m_index; }
    int pageCount() const { return int(m_scans.size()); }
    const ScanPtr& currentScan() const { return m_scans[m_index]; }
    PageState pageState() const;
    QLabel* counter() const { return m_counter; }
    QLabel* fileName() const { return m_fileName; }
    ScanPageInfo* pageInfo() const { return m_info; }
    QToolButton* overlayButton() const { return m_overlayButton; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QToolButton* closeButton() const { return m_close; }
    QWidget* legend() const { return m_legend; }
    QLabel* hint() const { return m_hint; }
    QLabel* savingText() const { return m_saving; }
    ScanImageWithAnswers* image() const { return m_image; }
    QLabel* pageSymbol() const { return m_symbol; }
    QMenu* restoreMenu() const { return m_menu; }
    bool overlayShown() const { return m_overlay; }
    /// Indices whose page image is held.
    QList<int> cachedIndices() const { return m_cache.keys(); }
    int readsInFlight() const { return m_reads; }
    /// Whether the current page is drawn from the list's thumbnail while its whole image is read.
    bool showsPreview() const;

    void goToNext();
    void goToPrevious();
    void close(bool animated = true);

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ZoomedScanViewer(ScanningUiNotifier* notifier, QWidget* host, QList<ScanPtr> scans, int index,
                     std::optional<InitialImageData> initial);
    struct CacheEntry
    {
        QString path; ///< empty for the no-image marker
        PageState state = PageState::loading;
        QImage image;
        QList<QImage> reduced;
        QSize natural;
        bool preview = false; ///< `image` is the list's thumbnail; the whole page is still to come
        bool reading = false; ///< the whole page is being read
    };
    void followState();
    void preload();
    void evict();
    void render();
    void placeArrows();
    void openRestoreMenu(const QString& answerUid, QPoint globalPos, bool fromLongPress);
    bool isSaving() const;
    QList<MatchedAnswer> currentAnswers() const;

    QPointer<ScanningUiNotifier> m_notifier;
    QPointer<QWidget> m_host;
    QList<ScanPtr> m_scans;
    int m_index = 0;
    bool m_overlay = true;
    bool m_closing = false;
    int m_reads = 0;
    QMap<int, CacheEntry> m_cache;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QWidget* m_content = nullptr;
    QToolButton* m_close = nullptr;
    QLabel* m_fileName = nullptr;
    ScanPageInfo* m_info = nullptr;
    QToolButton* m_overlayButton = nullptr;
    QLabel* m_counter = nullptr;
    QWidget* m_pageArea = nullptr;
    QStackedWidget* m_pageStack = nullptr;
    QWidget* m_spinner = nullptr;
    QLabel* m_symbol = nullptr;
    ScanImageWithAnswers* m_image = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QWidget* m_legend = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_saving = nullptr;
    QPointer<QMenu> m_menu;
    const QImage* m_shownImage = nullptr;

public:
    ~ZoomedScanViewer() override;
};

} // namespace veskar::scanning
