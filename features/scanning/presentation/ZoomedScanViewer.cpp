/*
 * Shows scans one page at a time in a dark layer over a host widget, with a coloured box on each
 * answer that has a position. ZoomedScanViewer reads pages on a worker into a cache keyed by page
 * index, and its render method passes the current entry to ScanImageWithAnswers, which rebuilds
 * the boxes. Clicks travel the other way: a box emits a signal on the view, the viewer calls the
 * notifier, and the notifier's changed signal leads back through followState to a new render.
 * Results of late reads are dropped by way of a flag shared with the pending callbacks. The viewer
 * deletes itself once closed.
 */
#include "features/scanning/presentation/ZoomedScanViewer.h"

#include "features/scanning/presentation/ScanFormat.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/BusyWidgets.h"
#include "shared/theme/Labels.h"

#include <veskar/async/Worker.h>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGraphicsItem>
#include <QGestureEvent>
#include <QGraphicsSceneMouseEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace veskar::scanning {

namespace {

struct MarkStyle
{
    QColor colour;
    QString legend;
    QString tooltip;
};

// The order of the tests matters: an open answer is blue whatever its mark, and an empty isMark
// means uncertain and must be caught before the value is read. So empty gives amber, true green
// and false red.
MarkStyle markStyle(const MatchedAnswer& answer)
{
    if (answer.type == AnswerOnScanType::open)
        return {colors::blue, QStringLiteral("Otwarte"), QStringLiteral("Odpowiedź otwarta")};
    if (!answer.isMark)
        return {colors::amber, QStringLiteral("Niepewne"), QStringLiteral("Niepewne pole")};
    if (*answer.isMark)
        return {colors::green, QStringLiteral("Zaznaczone"), QStringLiteral("Zaznaczone pole")};
    return {colors::red, QStringLiteral("Puste"), QStringLiteral("Puste pole")};
}

bool corrected(const MatchedAnswer& answer)
{
    return answer.markState && answer.markState->manuallyCorrected;
}

// The image and its copies are filled only when the state is `shown`. The reduced copies run from
// the largest to the smallest, an order PageImageItem's choice depends on.
struct Decoded
{
    ZoomedScanViewer::PageState state;
    QImage image;
    QList<QImage> reduced;
};

/// The page image over the page's natural size, drawn from the smallest of its reduced copies that
/// still covers the shown size (or stretched from a preview smaller than the page).
class PageImageItem : public QGraphicsItem
{
public:
    PageImageItem(QImage image, QList<QImage> reduced, QSize natural)
        : m_image(std::move(image))
        , m_reduced(std::move(reduced))
        , m_natural(natural)
    {
    }
    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), QSizeF(m_natural)); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        // The width in device pixels: page width times the view's scale times the screen's pixel
        // ratio. A 1600 wide page at scale 0.25 on a ratio 2 screen needs 800.
        const double shownWidth =
            m_natural.width() * painter->worldTransform().m11() * painter->device()->devicePixelRatioF();
        const QImage* source = &m_image;
        // The copies shrink along the list, so the last one still wide enough is the smallest that
        // will do. With copies of 800 and 400, a shown width of 700 takes 800, 300 takes 400, and
        // 1000 keeps the full image.
        for (const QImage& level : m_reduced) {
            if (level.width() >= shownWidth)
                source = &level;
        }
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Stretched to the natural page rectangle, so a preview or a reduced copy lines up with
        // the answer boxes, which use page coordinates.
        painter->drawImage(boundingRect(), *source);
    }

private:
    QImage m_image;
    QList<QImage> m_reduced;
    QSize m_natural;
};

// Runs on a worker thread, so it works with QImage and touches no widget. A file that cannot be
// opened gives `noImage`; one that opens but cannot be read as an image gives `undecodable`, and
// the viewer shows a different symbol for each.
Decoded decodePage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {ZoomedScanViewer::PageState::noImage, {}, {}};
    QImageReader reader(&file);
    QImage image = reader.read();
    if (image.isNull())
        return {ZoomedScanViewer::PageState::undecodable, {}, {}};
    // In the format the screen draws, with halved copies for the fitted page (drawn without a scale of the whole).
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QList<QImage> reduced;
    QImage level = image;
    // Tests the width before halving: a 1600 by 2400 page gets copies of 800 by 1200 and 400 by
    // 600 and then stops, while a page at most 400 wide gets none.
    while (level.width() > 400) {
        level = level.scaled(level.size() / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        reduced.append(level);
    }
    return {ZoomedScanViewer::PageState::shown, std::move(image), std::move(reduced)};
}

// Both parameters are taken by value because the coroutine suspends while the worker decodes;
// references to the caller's variables could dangle by the time it resumes.
QCoro::Task<> readPage(QString path, std::function<void(Decoded)> done)
{
    auto reading = async::runOnWorker([path] { return decodePage(path); });
    Decoded decoded = co_await reading;
    done(std::move(decoded));
}

QToolButton* roundButton(const char16_t* glyph, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(icons::icon(glyph, Qt::white));
    button->setIconSize(QSize(26, 26));
    // The fixed 44 pixel square together with the 22 pixel corner radius in the style makes the
    // button a circle.
    button->setFixedSize(44, 44);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: rgba(255,255,255,0.14); border: none; "
                       "border-radius: 22px; } QToolButton:hover { background: rgba(255,255,255,0.26); }"));
    return button;
}

} // namespace

// Needs a correction made by hand and a known original result to go back to, on an option answer
// with no save under way. The boxes use it to offer the menu and the viewer asks again when the
// menu item is chosen.
bool canRestoreAnswer(const MatchedAnswer& answer, bool saving)
{
    return !saving && answer.type == AnswerOnScanType::option && answer.markState && answer.markState->omrOriginalKnown
           && answer.markState->manuallyCorrected;
}

AnswerBoxItem::AnswerBoxItem(const MatchedAnswer& answer, const QRectF& rect, bool saving, ScanImageWithAnswers* view)
    : QGraphicsRectItem(rect)
    , m_answer(answer)
    , m_saving(saving)
    , m_view(view)
{
    const QColor base = colour();
    QColor fill = base;
    fill.setAlphaF(0.24);
    QColor border = base;
    border.setAlphaF(0.85);
    QPen pen(border, borderWidth());
    // A cosmetic pen keeps its width in screen pixels, so the border stays 1 or 2 pixels wide at
    // whatever zoom.
    pen.setCosmetic(true);
    pen.setJoinStyle(Qt::MiterJoin);
    setPen(pen);
    setBrush(fill);
    setToolTip(theme::plainToolTip(label()));
    setData(0, QStringLiteral("scan-answer-") + answer.answerUid);
    if (answer.type == AnswerOnScanType::open)
        setCursor(Qt::ArrowCursor);
    else
        setCursor(saving ? Qt::WaitCursor : Qt::PointingHandCursor);
    // Presses of other buttons are not taken by the box and pass on to what lies beneath it.
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(500);
    // The view serves as context object because the item is used from a lambda. The timer belongs
    // to the item, so deleting the box ends the connection along with it.
    QObject::connect(&m_longPress, &QTimer::timeout, view, [this] {
        // Set even when there is nothing to restore, so that letting go after a long hold does not
        // toggle the answer. The null point goes with the true flag, which makes openRestoreMenu
        // choose the position itself.
        m_longPressed = true;
        if (canRestore())
            emit m_view->restoreMenuRequested(m_answer.answerUid, QPoint(), true);
    });
}

QColor AnswerBoxItem::colour() const
{
    return markStyle(m_answer).colour;
}

int AnswerBoxItem::borderWidth() const
{
    return corrected(m_answer) ? 2 : 1;
}

// Open answers have no mark to flip, and a save under way blocks a second change to the scan.
bool AnswerBoxItem::canToggle() const
{
    return m_answer.type == AnswerOnScanType::option && !m_saving;
}

bool AnswerBoxItem::canRestore() const
{
    return canRestoreAnswer(m_answer, m_saving);
}

QString AnswerBoxItem::label() const
{
    if (m_answer.type == AnswerOnScanType::open)
        return QStringLiteral("Odpowiedź otwarta");
    QString text = markStyle(m_answer).tooltip;
    if (corrected(m_answer)) {
        text += QStringLiteral(" • Poprawione ręcznie\n");
        // Reading markState unchecked is valid here because corrected() is true only when it holds
        // a value.
        text += m_answer.markState->omrOriginalKnown
                    ? QStringLiteral("Prawy przycisk lub przytrzymanie: przywróć wynik OMR")
                    : QStringLiteral("Pierwotny wynik OMR niedostępny");
    }
    return text;
}

void AnswerBoxItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        if (canRestore())
            emit m_view->restoreMenuRequested(m_answer.answerUid, event->screenPos(), false);
        event->accept();
        return;
    }
    // Starts a fresh press: the flag left by an earlier long hold would otherwise suppress this
    // click.
    m_longPressed = false;
    m_longPress.start();
    // Accepting the press keeps the view from starting its hand drag, so a box takes clicks while
    // the page around it can be dragged.
    event->accept();
}

void AnswerBoxItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // Must be read before the timer is stopped, since stopping makes it inactive as well. Let go
    // after 200 ms, the timer still runs and the press is a click; after 600 ms it has fired and
    // the press is a long one.
    const bool wasLong = m_longPressed || !m_longPress.isActive();
    m_longPress.stop();
    // Sliding off the box before letting go cancels the click. The signal can lead to a render in
    // which setPage deletes this box, so members must not be used after it.
    if (event->button() == Qt::LeftButton && !wasLong && canToggle() && contains(event->pos()))
        emit m_view->toggleRequested(m_answer.answerUid);
    event->accept();
}

ScanImageWithAnswers::ScanImageWithAnswers(QWidget* parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
{
    setObjectName(QStringLiteral("scanImageWithAnswers"));
    setScene(m_scene);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setRenderHint(QPainter::SmoothPixmapTransform);
    setRenderHint(QPainter::Antialiasing);
    setDragMode(QGraphicsView::ScrollHandDrag);
    // With no scroll bars the viewport keeps its size while zooming, so fitScale does not shift
    // with the zoom level.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes each setTransform in zoomBy keep the point under the pointer in place.
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    // Grabbed on the viewport, whose events reach viewportEvent.
    viewport()->grabGesture(Qt::PinchGesture);
}

// Replaces the page only when the image or its natural size differs; otherwise just the boxes are
// rebuilt. A preview that carries the full page's natural size can therefore give way to the real
// image without a change of coordinates or zoom factor.
void ScanImageWithAnswers::setPage(const QImage& image, const QList<QImage>& reduced, QSize natural,
                                   const QList<MatchedAnswer>& answers, bool overlay, bool saving)
{
    // Copies of a QImage share one cacheKey, so handing over the same cached image again is
    // recognised without comparing pixels.
    const bool newImage = !m_page || image.cacheKey() != m_pageKey || natural != m_imageSize;
    if (newImage) {
        // Deletes the old page, its shadow frames and its boxes, since the scene owns them. m_page
        // dangles from here until it is set again below.
        m_scene->clear();
        m_imageSize = natural.isValid() ? natural : image.size();
        // A soft shadow of a few translucent frames: a blur effect over a whole page costs a frame each time.
        for (int ring = 1; ring <= 4; ++ring) {
            // The shadow scales with the page: at a width of 1600 the rings reach 4, 8, 12 and 16
            // units out. They overlap near the page and thin to a single layer at the outer rim.
            const double grow = ring * m_imageSize.width() / 400.0;
            auto* shade =
                m_scene->addRect(QRectF(QPointF(0, 0), QSizeF(m_imageSize)).adjusted(-grow, -grow, grow, grow),
                                 Qt::NoPen, QColor(0, 0, 0, int(255 * 0.38 / 4)));
            shade->setZValue(-1);
        }
        m_page = new PageImageItem(image, reduced, m_imageSize);
        m_scene->addItem(m_page);
        m_pageKey = image.cacheKey();
        // Limited to the page, so the shadow adds nothing to the area that can be scrolled.
        m_scene->setSceneRect(QRectF(QPointF(0, 0), QSizeF(m_imageSize)));
    } else {
        // boxes() returns a separate list, so deleting items does not disturb the loop. A deleted
        // item leaves its scene by itself.
        for (AnswerBoxItem* box : boxes())
            delete box;
    }
    if (overlay) {
        for (const MatchedAnswer& answer : answers) {
            const auto rect = answerRect(answer, m_imageSize.width(), m_imageSize.height());
            // An answer for which answerRect gives no rectangle gets no box and cannot be clicked.
            if (!rect)
                continue;
            m_scene->addItem(new AnswerBoxItem(answer, *rect, saving, this));
        }
    }
    applyTransform();
}

// The scale at which the whole page fits: a 1600 by 2400 page in an 800 by 600 viewport gives the
// smaller of 0.5 and 0.25, so 0.25. An empty size returns 1.0 instead of dividing by zero.
double ScanImageWithAnswers::fitScale() const
{
    if (m_imageSize.isEmpty())
        return 1.0;
    const QSize space = viewport()->size();
    return std::min(double(space.width()) / m_imageSize.width(), double(space.height()) / m_imageSize.height());
}

void ScanImageWithAnswers::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, 0.5, 5.0);
    applyTransform();
}

void ScanImageWithAnswers::applyTransform()
{
    // The zoom is relative to the fitted page, so 1.0 shows it whole. With a fit of 0.25 and a
    // zoom of 2 the page is drawn at 0.5.
    const double scale = fitScale() * m_zoom;
    setTransform(QTransform::fromScale(scale, scale));
    if (m_zoom <= 1.0)
        centerOn(QPointF(m_imageSize.width() / 2.0, m_imageSize.height() / 2.0));
}

void ScanImageWithAnswers::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // Fits the page again to the new viewport while the zoom factor stays as the user left it.
    applyTransform();
}

// Multiplies the current zoom and, unlike setZoom, leaves the position to the view's anchor
// without recentring. At 4.5 a factor of 1.2 would give 5.4 and is held at 5.0; once at a limit,
// further steps in that direction change nothing.
void ScanImageWithAnswers::zoomBy(double factor)
{
    // A gesture value of -1 or less would make the factor zero or negative, and a NaN would pass
    // through the clamp and stay in m_zoom.
    if (!std::isfinite(factor) || factor <= 0)
        return;
    const double before = m_zoom;
    m_zoom = std::clamp(m_zoom * factor, 0.5, 5.0);
    if (m_zoom != before) {
        const double scale = fitScale() * m_zoom;
        setTransform(QTransform::fromScale(scale, scale));
    }
}

void ScanImageWithAnswers::wheelEvent(QWheelEvent* event)
{
    // A usual wheel notch is 120, so one notch up is a factor of 1.2, two are 1.44, and one down
    // undoes one up. Finer devices give fractions of a step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    zoomBy(std::pow(1.2, steps));
    event->accept();
}

bool ScanImageWithAnswers::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The native value is a change since the last event, so 0.05 becomes a factor of 1.05.
            zoomBy(1.0 + gesture->value());
            return true;
        }
    } else if (event->type() == QEvent::Gesture) {
        const auto* gestures = static_cast<QGestureEvent*>(event);
        if (const auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                zoomBy(pinch->scaleFactor());
            return true;
        }
    }
    return QGraphicsView::viewportEvent(event);
}

QList<AnswerBoxItem*> ScanImageWithAnswers::boxes() const
{
    QList<AnswerBoxItem*> out;
    for (QGraphicsItem* item : m_scene->items(Qt::AscendingOrder)) {
        // The scene also holds the page and its shadow frames, which the cast filters out.
        if (auto* box = dynamic_cast<AnswerBoxItem*>(item))
            out.append(box);
    }
    return out;
}

// Returns null when no box has this id. The pointer lasts only until the next setPage, which
// deletes the boxes.
AnswerBoxItem* ScanImageWithAnswers::box(const QString& answerUid) const
{
    for (AnswerBoxItem* box : boxes()) {
        if (box->answer().answerUid == answerUid)
            return box;
    }
    return nullptr;
}

// Returns null for an empty list or a missing host. Otherwise the viewer becomes a child of the
// host and deletes itself after closing, so the caller must not delete it or rely on the pointer
// past that.
ZoomedScanViewer* ZoomedScanViewer::show(ScanningUiNotifier* notifier, QWidget* host, QList<ScanPtr> scans, int index,
                                         std::optional<InitialImageData> initial)
{
    if (scans.isEmpty() || host == nullptr)
        return nullptr;
    // Clamped before the list moves into the constructor.
    const int first = std::clamp(index, 0, int(scans.size()) - 1);
    auto* viewer = new ZoomedScanViewer(notifier, host, std::move(scans), first, std::move(initial));
    viewer->setGeometry(host->rect());
    // Qualified because the static show of this class hides the one inherited from QWidget.
    viewer->QWidget::show();
    viewer->raise();
    viewer->setFocus();
    const int ms = animationMs(200);
    if (ms > 0) {
        auto* effect = new QGraphicsOpacityEffect(viewer);
        effect->setOpacity(0.0);
        viewer->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", viewer);
        fade->setDuration(ms);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        // Removes the effect once the fade is over; while installed it makes the whole viewer
        // paint through an off-screen image at each repaint.
        connect(fade, &QPropertyAnimation::finished, viewer, [viewer] { viewer->setGraphicsEffect(nullptr); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    return viewer;
}

// An initial image is cached as a preview not yet being read, so the first preload still fetches
// the full page. It needs its path, which must match the scan's for the entry to be kept, and the
// page's natural size, at which the preview is stretched and the boxes are placed.
ZoomedScanViewer::ZoomedScanViewer(ScanningUiNotifier* notifier, QWidget* host, QList<ScanPtr> scans, int index,
                                   std::optional<InitialImageData> initial)
    : QWidget(host)
    , m_notifier(notifier)
    , m_host(host)
    , m_scans(std::move(scans))
    , m_index(index)
{
    // The list's thumbnail shows the page at once; the whole page replaces it when read.
    if (initial && !initial->image.isNull() && !initial->path.isEmpty() && initial->natural.isValid())
        m_cache.insert(m_index,
                       CacheEntry{initial->path, PageState::shown, initial->image, {}, initial->natural, true, false});
    setObjectName(QStringLiteral("zoomedScanViewer"));
    setFocusPolicy(Qt::StrongFocus);
    // Lets the viewer follow the host's size; close removes the filter again.
    host->installEventFilter(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(10);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_close = roundButton(u"close", QStringLiteral("closeViewerButton"), this);
    header->addWidget(m_close);
    auto* fileBox = new QFrame(this);
    fileBox->setObjectName(QStringLiteral("viewerFileBox"));
    fileBox->setStyleSheet(QStringLiteral("#viewerFileBox { background: rgba(255,255,255,0.12); border-radius: 12px; } "
                                          "#viewerFileBox QLabel { color: white; }"));
    auto* fileRow = new QHBoxLayout(fileBox);
    fileRow->setContentsMargins(12, 6, 12, 6);
    fileRow->addWidget(new icons::IconView(QStringLiteral("image"), 20, Qt::white, fileBox));
    auto* fileTexts = new QVBoxLayout;
    fileTexts->setSpacing(2);
    m_fileName = new theme::ElidedLabel(QString(), "titleSmall", 1, fileBox);
    m_fileName->setObjectName(QStringLiteral("viewerFileName"));
    fileTexts->addWidget(m_fileName);
    m_info = new ScanPageInfo(fileBox);
    fileTexts->addWidget(m_info);
    fileRow->addLayout(fileTexts, 1);
    header->addWidget(fileBox, 1);
    m_overlayButton = roundButton(u"layers", QStringLiteral("overlayButton"), this);
    header->addWidget(m_overlayButton);
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("pageCounter"));
    m_counter->setTextFormat(Qt::PlainText);
    m_counter->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_counter->setStyleSheet(QStringLiteral("color: white; font-size: 15px; padding: 4px 10px; "
                                            "background: rgba(255,255,255,0.12); border-radius: 10px;"));
    header->addWidget(m_counter);
    column->addLayout(header);

    // Page area with its arrows.
    m_pageArea = new QWidget(this);
    m_pageArea->setObjectName(QStringLiteral("viewerPageArea"));
    m_pageArea->installEventFilter(this);
    auto* areaLayout = new QVBoxLayout(m_pageArea);
    // The side margins leave room for the 44 pixel arrows, which lie outside the layout and are
    // placed by placeArrows.
    areaLayout->setContentsMargins(56, 0, 56, 0);
    // render picks these pages by number, so the order in which they are added must stay: 0
    // spinner, 1 symbol, 2 image.
    m_pageStack = new QStackedWidget(m_pageArea);
    auto* spinnerHost = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinnerHost);
    m_spinner = new theme::Spinner(48, spinnerHost);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_pageStack->addWidget(spinnerHost);
    m_symbol = new QLabel;
    m_symbol->setObjectName(QStringLiteral("pageSymbol"));
    m_symbol->setAlignment(Qt::AlignCenter);
    m_pageStack->addWidget(m_symbol);
    m_image = new ScanImageWithAnswers;
    m_pageStack->addWidget(m_image);
    areaLayout->addWidget(m_pageStack);
    m_previous = roundButton(u"chevron_left", QStringLiteral("previousPageButton"), m_pageArea);
    m_next = roundButton(u"chevron_right", QStringLiteral("nextPageButton"), m_pageArea);
    column->addWidget(m_pageArea, 1);

    // Bottom bar.
    m_legend = new QWidget(this);
    m_legend->setObjectName(QStringLiteral("answerLegend"));
    auto* legendRow = new QHBoxLayout(m_legend);
    legendRow->setContentsMargins(0, 0, 0, 0);
    legendRow->setSpacing(16);
    legendRow->addStretch(1);
    // Repeats the colours and words of markStyle; change both together, or the legend will not
    // match the boxes.
    const MarkStyle entries[] = {
        {colors::green, QStringLiteral("Zaznaczone"), {}},
        {colors::red, QStringLiteral("Puste"), {}},
        {colors::blue, QStringLiteral("Otwarte"), {}},
        {colors::amber, QStringLiteral("Niepewne"), {}},
    };
    for (const MarkStyle& entry : entries) {
        auto* swatch = new QFrame(m_legend);
        swatch->setFixedSize(12, 12);
        QColor fill = entry.colour;
        fill.setAlphaF(0.24);
        swatch->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,0.24); border: 1px solid %4;")
                                  .arg(fill.red())
                                  .arg(fill.green())
                                  .arg(fill.blue())
                                  .arg(entry.colour.name()));
        legendRow->addWidget(swatch);
        auto* label = textLabel(entry.legend, "bodySmall", m_legend);
        label->setStyleSheet(QStringLiteral("color: white;"));
        legendRow->addWidget(label);
    }
    legendRow->addStretch(1);
    column->addWidget(m_legend);
    auto* hintHost = new QWidget(this);
    auto* hintStack = new QGridLayout(hintHost);
    hintStack->setContentsMargins(0, 0, 0, 0);
    m_hint = textLabel(QString(), "bodySmall", hintHost);
    m_hint->setObjectName(QStringLiteral("viewerHint"));
    m_hint->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.8);"));
    QSizePolicy keep = m_hint->sizePolicy();
    // The hint and the saving text share one grid cell. Keeping the hidden hint's space stops the
    // page area from changing height when a save begins or ends.
    keep.setRetainSizeWhenHidden(true);
    m_hint->setSizePolicy(keep);
    m_saving = textLabel(QStringLiteral("Zapisywanie zmiany…"), "bodySmall", hintHost);
    m_saving->setObjectName(QStringLiteral("savingText"));
    m_saving->setAlignment(Qt::AlignCenter);
    m_saving->setStyleSheet(QStringLiteral("color: white;"));
    hintStack->addWidget(m_hint, 0, 0);
    hintStack->addWidget(m_saving, 0, 0);
    column->addWidget(hintHost);

    // Wrapped in a lambda because clicked carries a bool, which a direct connection would pass to
    // close as `animated`.
    connect(m_close, &QToolButton::clicked, this, [this] { close(); });
    connect(m_previous, &QToolButton::clicked, this, &ZoomedScanViewer::goToPrevious);
    connect(m_next, &QToolButton::clicked, this, &ZoomedScanViewer::goToNext);
    connect(m_overlayButton, &QToolButton::clicked, this, [this] {
        m_overlay = !m_overlay;
        render();
    });
    connect(m_image, &ScanImageWithAnswers::toggleRequested, this, [this](const QString& answerUid) {
        // Asked again at the click, since the box only knows whether a save was under way when it
        // was built.
        if (m_notifier && !isSaving())
            (void)m_notifier->toggleAnswerMark(currentScan()->id(), answerUid);
    });
    connect(m_image, &ScanImageWithAnswers::restoreMenuRequested, this, &ZoomedScanViewer::openRestoreMenu);
    if (notifier != nullptr) {
        connect(notifier, &ScanningUiNotifier::changed, this, &ZoomedScanViewer::followState);
        // Closes without a fade, which would keep the page on screen after the user has changed.
        connect(notifier, &ScanningUiNotifier::userChanged, this, [this] { close(false); });
    }
    // Comes last because it renders, and render uses the widgets created above.
    followState();
}

// Callbacks of unfinished reads hold their own copy of the flag and check it before they touch the
// viewer.
ZoomedScanViewer::~ZoomedScanViewer()
{
    *m_alive = false;
}

bool ZoomedScanViewer::isSaving() const
{
    return m_notifier && m_notifier->state().savingAnswerScans.contains(currentScan()->id());
}

QList<MatchedAnswer> ZoomedScanViewer::currentAnswers() const
{
    if (const auto* success = std::get_if<ScanSuccess>(&currentScan()->status()))
        return success->matchedAnswers.answers;
    return {};
}

bool ZoomedScanViewer::showsPreview() const
{
    const auto found = m_cache.constFind(m_index);
    return found != m_cache.constEnd() && found->preview;
}

// A page with no cache entry counts as loading, so the spinner shows instead of an error symbol.
ZoomedScanViewer::PageState ZoomedScanViewer::pageState() const
{
    const auto found = m_cache.constFind(m_index);
    return found == m_cache.constEnd() ? PageState::loading : found->state;
}

// Runs at construction and on each change of the notifier's state. A scan no longer in the live
// list keeps its last known version, so the page count and m_index stay valid.
void ZoomedScanViewer::followState()
{
    if (m_notifier) {
        // The page list is fixed; its scans follow the live state by id.
        QHash<QString, ScanPtr> live;
        for (const ScanPtr& scan : m_notifier->state().scans)
            live.insert(scan->id(), scan);
        for (ScanPtr& scan : m_scans) {
            if (const auto found = live.constFind(scan->id()); found != live.constEnd())
                scan = *found;
        }
    }
    preload();
    render();
}

void ZoomedScanViewer::preload()
{
    // Covers the current page and its two neighbours, so turning one page usually finds the image
    // read or under way.
    for (int candidate : {m_index - 1, m_index, m_index + 1}) {
        if (candidate < 0 || candidate >= pageCount())
            continue;
        const ScanPtr& scan = m_scans[candidate];
        const QString path = scan->pngRef() ? scan->pngRef()->fileRef()->path() : QString();
        const auto found = m_cache.find(candidate);
        // An entry counts only while its path is still the scan's. A page cached as having no
        // image is therefore read once the scan gains one, and a replaced file is read anew.
        const bool known =
            found != m_cache.end() && found->path == path && (!path.isEmpty() || found->state == PageState::noImage);
        // Leaves finished pages and reads under way alone. A preview not yet being read goes on,
        // so that the full page can replace it.
        if (known && (!found->preview || found->reading))
            continue;
        if (path.isEmpty()) {
            m_cache.insert(candidate, CacheEntry{QString(), PageState::noImage, {}, {}, {}, false, false});
            continue;
        }
        if (known)
            found->reading = true; // the preview stays shown meanwhile
        else
            m_cache.insert(candidate, CacheEntry{path, PageState::loading, {}, {}, {}, false, true});
        ++m_reads;
        const auto alive = m_alive;
        readPage(path, [this, alive, candidate, path](Decoded decoded) {
            if (!*alive)
                return; // the viewer is gone: the image is dropped with this frame
            --m_reads;
            const auto entry = m_cache.find(candidate);
            if (entry == m_cache.end() || entry->path != path)
                return; // evicted or replaced by a newer image of the page meanwhile
            entry->state = decoded.state;
            // Taken before the image is moved out below, which would leave it without a size.
            entry->natural = decoded.image.size();
            entry->image = std::move(decoded.image);
            entry->reduced = std::move(decoded.reduced);
            entry->preview = false;
            entry->reading = false;
            // A neighbour's image just waits in the cache until its page is opened.
            if (candidate == m_index)
                render();
        });
    }
}

// Keeps one page more on each side than preload fetches: at index 5, pages 3 to 7 stay, so
// stepping back and forth does not read the same files again. A read that ends after its entry was
// erased finds nothing and is dropped.
void ZoomedScanViewer::evict()
{
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (std::abs(it.key() - m_index) > 2)
            it = m_cache.erase(it);
        else
            ++it;
    }
}

void ZoomedScanViewer::goToNext()
{
    if (m_index >= pageCount() - 1)
        return;
    // The index moves first because preload, evict and render all work from it. goToPrevious keeps
    // the same order.
    ++m_index;
    m_image->resetZoom();
    preload();
    evict();
    render();
}

void ZoomedScanViewer::goToPrevious()
{
    if (m_index <= 0)
        return;
    --m_index;
    m_image->resetZoom();
    preload();
    evict();
    render();
}

// Rebuilds what is shown from the current scan, the cache and the saving state, so it can be
// called after a change to one of them without knowing which.
void ZoomedScanViewer::render()
{
    const ScanPtr& scan = currentScan();
    const QString name = fileNameOf(scan->fileRef() ? scan->fileRef()->path() : QString());
    m_fileName->setText(name);
    m_fileName->setToolTip(theme::plainToolTip(name));
    m_info->setScan(scan, true);
    const QList<MatchedAnswer> answers = currentAnswers();
    const bool hasAnswers = !answers.isEmpty();
    const bool saving = isSaving();
    m_overlayButton->setVisible(hasAnswers);
    m_overlayButton->setIcon(icons::icon(m_overlay ? u"layers" : u"layers_clear", Qt::white));
    m_overlayButton->setToolTip(m_overlay ? QStringLiteral("Ukryj oznaczenia") : QStringLiteral("Pokaż oznaczenia"));
    m_counter->setText(QStringLiteral("%1/%2").arg(m_index + 1).arg(pageCount()));
    m_previous->setVisible(m_index >= 1);
    m_next->setVisible(m_index < pageCount() - 1);
    m_legend->setVisible(hasAnswers);
    if (hasAnswers) {
        m_hint->setText(QStringLiteral("Kliknij pole, aby zmienić zaznaczenie. Przybliżaj i przesuwaj dokument."));
        m_hint->setAlignment(Qt::AlignCenter);
    } else {
        m_hint->setText(QStringLiteral("Przybliżaj i przesuwaj dokument"));
        m_hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    m_hint->setVisible(!saving);
    m_saving->setVisible(saving);

    const PageState state = pageState();
    const auto& colors = theme::StudioAppTheme::colors();
    switch (state) {
    case PageState::loading:
        m_pageStack->setCurrentIndex(0);
        break;
    case PageState::noImage:
        m_symbol->setPixmap(icons::iconPixmap(u"image_not_supported", 64, colors.outlineVariant));
        // Cleared because the same label serves the undecodable page, whose accessible name would
        // otherwise remain.
        m_symbol->setAccessibleName(QString());
        m_pageStack->setCurrentIndex(1);
        break;
    case PageState::undecodable:
        m_symbol->setPixmap(icons::iconPixmap(u"broken_image", 64, colors.outlineVariant));
        m_symbol->setAccessibleName(QStringLiteral("Nie można wyświetlić skanu"));
        m_pageStack->setCurrentIndex(1);
        break;
    case PageState::shown: {
        // The `shown` state proves that the entry exists, so the lookup does not insert an empty
        // one.
        const CacheEntry& entry = m_cache[m_index];
        m_image->setPage(entry.image, entry.reduced, entry.natural, answers, m_overlay, saving);
        m_pageStack->setCurrentIndex(2);
        break;
    }
    }
    placeArrows();
}

// Positions are relative to the page area: at 1000 by 600, a 44 pixel arrow sits at y 278 and the
// next arrow at x 956. Raising keeps both above the page stack.
void ZoomedScanViewer::placeArrows()
{
    const int y = (m_pageArea->height() - m_previous->height()) / 2;
    m_previous->move(0, y);
    m_next->move(m_pageArea->width() - m_next->width(), y);
    m_previous->raise();
    m_next->raise();
}

void ZoomedScanViewer::openRestoreMenu(const QString& answerUid, QPoint globalPos, bool fromLongPress)
{
    if (m_menu)
        m_menu->deleteLater();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("restoreMenu"));
    m_menu = menu;
    QAction* restore = menu->addAction(QStringLiteral("Przywróć wynik OMR"));
    // Captured when the menu opens, so a choice made after the page has changed cannot restore an
    // answer on another scan.
    const QString scanId = currentScan()->id();
    connect(restore, &QAction::triggered, this, [this, answerUid, scanId] {
        if (m_closing || !m_notifier || currentScan()->id() != scanId || isSaving())
            return;
        // Checked again: the answers may have changed while the menu was open.
        for (const MatchedAnswer& answer : currentAnswers()) {
            // Passes false for saving because isSaving was tested just above.
            if (answer.answerUid == answerUid && canRestoreAnswer(answer, false)) {
                (void)m_notifier->restoreAnswerMark(scanId, answerUid);
                return;
            }
        }
    });
    // The menu hides before its chosen action is delivered, so deletion waits for the event loop
    // and the action still arrives.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater, Qt::QueuedConnection);
    // A long press brings no screen position, so the menu opens at the centre of the viewer.
    const QPoint at = fromLongPress ? mapToGlobal(rect().center()) : globalPos;
    menu->popup(at);
}

void ZoomedScanViewer::close(bool animated)
{
    // Escape pressed twice or a click during the fade would otherwise start a second fade and emit
    // closed again.
    if (m_closing)
        return;
    m_closing = true;
    *m_alive = false;
    if (m_host)
        m_host->removeEventFilter(this);
    const int ms = animated ? animationMs(250) : 0;
    if (ms == 0) {
        // Emitted while the viewer still exists; deleteLater leaves the deletion to the event
        // loop, after the listeners have run.
        emit closed();
        hide();
        deleteLater();
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1.0);
    setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(ms);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        emit closed();
        hide();
        deleteLater();
    });
    // The animation is a child of the viewer and is deleted along with it.
    fade->start();
}

// Only reacts to the resizes and passes the events on, so the host and the page area still handle
// them themselves.
bool ZoomedScanViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        setGeometry(m_host->rect());
    if (watched == m_pageArea && event->type() == QEvent::Resize)
        placeArrows();
    return QWidget::eventFilter(watched, event);
}

void ZoomedScanViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // An alpha of 0xDD is 221 of 255, about 87 percent black, so the host stays faintly visible.
    painter.fillRect(rect(), QColor(0, 0, 0, 0xDD));
}

// Presses that a child ignores travel up to this widget, so the position is checked for a child
// before closing.
void ZoomedScanViewer::mousePressEvent(QMouseEvent* event)
{
    // A click on the barrier itself (not on the page or the controls) closes the viewer.
    if (event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr)
        close();
}

// The arrow keys stop at the first and last page because goToPrevious and goToNext check the range
// themselves. Other keys go to the base class.
void ZoomedScanViewer::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Left:
        goToPrevious();
        return;
    case Qt::Key_Right:
        goToNext();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace veskar::scanning
