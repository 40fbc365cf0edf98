/*
 * Shows the session's scans as a scrolling list of cards, with a category and a file name filter.
 * render() reads the notifier's state and fills m_filtered, relayout() turns that into card
 * positions, and buildVisible() creates cards just around the viewport and drops the rest. The
 * three must run in that order, since m_offsets is indexed like m_filtered. Cards share one
 * ThumbnailCache, which decodes images on worker threads and announces each result by path, so
 * that a card showing that path can redraw.
 */
#include "features/scanning/presentation/ScanListView.h"

#include "features/scanning/presentation/ScanFormat.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/BusyWidgets.h"
#include "shared/theme/Labels.h"

#include <veskar/async/Worker.h>

#include <QAction>
#include <QEasingCurve>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QVBoxLayout>

namespace veskar::scanning {

namespace {

constexpr int kGap = 16;
// The thumbnail size is used by the preview widget, the decoder's target box, the minimum card
// height and the narrow test, so a change here moves all of them together.
constexpr int kThumbWidth = 82;
constexpr int kThumbHeight = 118;

struct StatusInfo
{
    const char* glyph;
    QString label;
    QColor colour;
};

// The cases follow the order of the alternatives in ScanStatus. Reordering that variant would
// still compile but would give scans the wrong label and colour.
StatusInfo statusInfo(const ScanStatus& status)
{
    const auto& colors = theme::StudioAppTheme::colors();
    switch (status.index()) {
    case 0:
        return {"schedule", QStringLiteral("Oczekuje"), colors.onSurfaceVariant};
    case 1:
        // A theme may leave the tertiary colour unset; the secondary colour then stands in.
        return {"hourglass_empty", QStringLiteral("Analizowanie"),
                colors.tertiary.isValid() ? colors.tertiary : colors.secondary};
    case 2:
        return {"check_circle", QStringLiteral("Gotowe"), colors::green};
    case 3:
        return {"error", QStringLiteral("Błąd"), colors.error};
    default:
        return {"cancel", QStringLiteral("Anulowany"), colors.onSurfaceVariant};
    }
}

// Empty for a scan that has not failed. A failure without an error object, or with a message of
// blanks, gets the general text, so the error box is not left empty.
QString failureText(const Scan& scan)
{
    const auto* failure = std::get_if<ScanFailure>(&scan.status());
    if (failure == nullptr)
        return {};
    const QString message = failure->error ? failure->error->displayMessage() : QString();
    return message.trimmed().isEmpty() ? QStringLiteral("Nieznany błąd") : message;
}

QString rgba(QColor colour, double alpha)
{
    colour.setAlphaF(alpha);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(alpha);
}

/// The 82×118 thumbnail with its hover veil.
class ScanPreview : public QWidget
{
public:
    std::function<void()> onClick;
    // The last answer from the cache. It counts just while hasImage is true, because
    // renderThumbnail() leaves an old entry in place when a scan has no image.
    ThumbnailCache::Entry entry;
    bool hasImage = false;
    bool running = false;

    explicit ScanPreview(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("scanPreview"));
        setFixedSize(kThumbWidth, kThumbHeight);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Powiększ dokument"));
        // Makes Qt repaint the widget when the pointer enters or leaves; paintEvent() relies on
        // that to draw and remove the veil.
        setAttribute(Qt::WA_Hover);
        m_ring = new theme::Spinner(22, this);
        m_ring->move((kThumbWidth - 22) / 2, (kThumbHeight - 22) / 2);
        m_ring->hide();
    }
    /// The ring shows while the bytes are read, and while the scan is analysed and no bytes are there.
    bool loading() const
    {
        // An undecodable file counts as read, since the broken image symbol can then be shown. An
        // unreadable one does not, so the ring keeps turning over it as long as the scan is
        // analysed.
        const bool read =
            hasImage
            && (entry.state == ThumbnailCache::State::ready || entry.state == ThumbnailCache::State::undecodable);
        return (hasImage && entry.state == ThumbnailCache::State::loading) || (running && !read);
    }
    // The fields above are plain data without setters, so this must be called after changing them;
    // otherwise the ring and the picture keep their former state.
    void refresh()
    {
        m_ring->setVisible(loading());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& colors = theme::StudioAppTheme::colors();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        // The clip also rounds the corners of the picture and the hover veil, which are both drawn
        // as plain rectangles.
        painter.setClipPath(clip);
        painter.fillRect(rect(), colors.surfaceContainer);
        if (hasImage && entry.state == ThumbnailCache::State::ready) {
            // Fits the whole image and centres it: one of 164×118 shrinks to 82×59 and starts 29
            // pixels down, leaving the background visible above and below.
            const QSize shown = entry.image.size().scaled(size(), Qt::KeepAspectRatio);
            const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
            painter.drawImage(target, entry.image);
        } else if (hasImage && entry.state == ThumbnailCache::State::undecodable) {
            icons::paintIcon(painter, u"broken_image", QRectF(rect()).adjusted(22, 40, -22, -40),
                             colors.onSurfaceVariant);
        } else if (!loading()) {
            icons::paintIcon(painter, u"image", QRectF(rect()).adjusted(22, 40, -22, -40), colors.onSurfaceVariant);
        }
        if (underMouse()) {
            painter.fillRect(rect(), QColor(0, 0, 0, int(255 * 0.26)));
            icons::paintIcon(painter, u"zoom_in", QRectF(rect()).adjusted(26, 44, -26, -44), Qt::white);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && onClick)
            onClick();
    }

private:
    theme::Spinner* m_ring;
};

} // namespace

ThumbnailCache::ThumbnailCache(QObject* parent)
    : QObject(parent)
{
}

namespace {

// What one decode yields: `image` may be scaled down to thumbnail size, while `natural` keeps the
// size of the full page.
struct Decoded
{
    ThumbnailCache::State state;
    QImage image;
    QSize natural;
};

// Runs on a worker thread, so it works on its arguments alone and touches no widget or cache
// member. The ratio is passed in for that reason.
Decoded decodeThumbnail(const QString& path, qreal ratio)
{
    // Tells a missing file from one that exists but does not decode; the preview draws the two
    // differently.
    if (!QFile::exists(path))
        return {ThumbnailCache::State::unreadable, {}, {}};
    QImageReader reader(path);
    // For many formats the size comes from the header without decoding the pixels. It is invalid
    // where the format handler cannot tell, and the image is then read at full size.
    QSize natural = reader.size();
    if (natural.isValid()) {
        const QSize box(int(kThumbWidth * ratio), int(kThumbHeight * ratio));
        // Set before read(), so the decoder delivers a small image straight away. With ratio 2 the
        // box is 164×236, and a page of 2480×3508 is read as 164×231.
        reader.setScaledSize(natural.scaled(box, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {ThumbnailCache::State::undecodable, {}, {}};
    if (!natural.isValid())
        natural = image.size(); // read whole: the image is the page itself
    return {ThumbnailCache::State::ready, std::move(image), natural};
}

/// Thumbnails decode on two threads of their own, so a fast scroll cannot starve the UI thread of cores.
QThreadPool* thumbnailPool()
{
    // Created on first use and owned by the application object, so the first call must come after
    // that object exists.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool(qApp);
        created->setMaxThreadCount(2);
        return created;
    }();
    return pool;
}

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references to the caller's variables would dangle after the first suspension.
QCoro::Task<> loadThumbnail(ThumbnailCache* cache, std::shared_ptr<bool> alive, QString path, qreal ratio,
                            std::function<void(Decoded)> store)
{
    auto decoding = async::runOnWorker([path, ratio] { return decodeThumbnail(path, ratio); }, thumbnailPool());
    Decoded decoded = co_await decoding;
    // `store` uses the cache, which may be destroyed during the decode. The flag is shared, so it
    // can still be read then, and the result is dropped without touching the cache.
    if (!*alive)
        co_return;
    store(std::move(decoded));
    (void)cache;
}

} // namespace

// Returns at once, with whatever is known about the path. An entry that is found is returned
// whatever its state, so a failed decode is not tried again by asking once more.
ThumbnailCache::Entry ThumbnailCache::request(const QString& path)
{
    if (const auto found = m_entries.constFind(path); found != m_entries.constEnd())
        return *found;
    // The placeholder goes in before the decode starts, so further requests for the same path find
    // it and do not start a second decode.
    m_entries.insert(path, Entry{});
    ++m_pending;
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    loadThumbnail(this, m_alive, path, ratio, [this, path](Decoded decoded) {
        --m_pending;
        // The result is stored before the signal goes out, because the cards answer ready() by
        // calling request() again and must find the finished entry.
        m_entries.insert(path, Entry{decoded.state, std::move(decoded.image), decoded.natural});
        emit ready(path);
    });
    return Entry{};
}

// Builds the widgets once and leaves them without content; setScan() fills them and may be called
// again for another scan. The chip and the button are in no layout yet, as their place depends on
// the card's width.
ScanCard::ScanCard(ThumbnailCache* thumbnails, QWidget* parent)
    : QFrame(parent)
    , m_thumbnails(thumbnails)
{
    setObjectName(QStringLiteral("scanCard"));
    const auto& colors = theme::StudioAppTheme::colors();
    // The selector names this object, so the border and background do not spread to the child
    // widgets.
    setStyleSheet(QStringLiteral("#scanCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                      .arg(colors.surfaceContainerLowest.name(), colors.outlineVariant.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    auto* preview = new ScanPreview(this);
    // The flag tells the list where the click came from: true from the thumbnail, whose picture is
    // then passed along, and false from the button.
    preview->onClick = [this] { emit openRequested(true); };
    m_preview = preview;
    row->addWidget(preview, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = textLabel(QString(), "titleMedium", this);
    m_title->setObjectName(QStringLiteral("cardTitle"));
    texts->addWidget(m_title);
    m_info = new ScanPageInfo(this);
    texts->addWidget(m_info);
    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(6);
    fileRow->addWidget(new icons::IconView(QStringLiteral("insert_drive_file"), 16, colors.onSurfaceVariant, this));
    m_file = new theme::ElidedLabel(QString(), "bodySmall", 1, this);
    m_file->setObjectName(QStringLiteral("cardFileName"));
    fileRow->addWidget(m_file, 1);
    texts->addLayout(fileRow);
    m_analysisRow = new QWidget(this);
    auto* analysisRow = new QHBoxLayout(m_analysisRow);
    analysisRow->setContentsMargins(0, 0, 0, 0);
    analysisRow->setSpacing(6);
    analysisRow->addWidget(new icons::IconView(QStringLiteral("schedule"), 16, colors.onSurfaceVariant, m_analysisRow));
    m_analysis = textLabel(QString(), "bodySmall", m_analysisRow);
    m_analysis->setObjectName(QStringLiteral("cardAnalysis"));
    analysisRow->addWidget(m_analysis, 1);
    texts->addWidget(m_analysisRow);
    m_errorBox = new QFrame(this);
    m_errorBox->setObjectName(QStringLiteral("cardErrorBox"));
    m_errorBox->setStyleSheet(
        QStringLiteral("#cardErrorBox { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(rgba(colors.errorContainer, 0.4), rgba(colors.error, 0.3)));
    auto* errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(10, 6, 10, 6);
    errorRow->addWidget(new icons::IconView(QStringLiteral("warning"), 16, colors.error, m_errorBox), 0, Qt::AlignTop);
    m_error = new theme::ElidedLabel(QString(), "bodySmall", 3, m_errorBox);
    m_error->setObjectName(QStringLiteral("cardError"));
    errorRow->addWidget(m_error, 1);
    texts->addWidget(m_errorBox);

    // The chip and the button: at the right edge, or under the texts on narrow cards.
    m_chip = new QFrame(this);
    m_chip->setObjectName(QStringLiteral("statusChip"));
    auto* chipRow = new QHBoxLayout(m_chip);
    chipRow->setContentsMargins(10, 4, 10, 4);
    chipRow->setSpacing(6);
    m_chipIcon = new icons::IconView(QStringLiteral("schedule"), 16, colors.onSurfaceVariant, m_chip);
    chipRow->addWidget(m_chipIcon);
    m_chipRing = new theme::Spinner(14, m_chip);
    chipRow->addWidget(m_chipRing);
    m_status = textLabel(QString(), "labelMedium", m_chip);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    chipRow->addWidget(m_status);
    m_review = new QPushButton(QStringLiteral("Otwórz wynik"), this);
    m_review->setObjectName(QStringLiteral("reviewButton"));
    m_review->setIcon(icons::icon(u"arrow_forward", colors.primary));
    m_review->setLayoutDirection(Qt::RightToLeft);
    connect(m_review, &QPushButton::clicked, this, [this] { emit openRequested(false); });

    m_below = new QWidget(this);
    auto* belowRow = new QHBoxLayout(m_below);
    belowRow->setContentsMargins(0, 4, 0, 0);
    belowRow->setSpacing(10);
    texts->addWidget(m_below);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    m_side = new QWidget(this);
    // As tall as the thumbnail, so the chip can line up with its top edge and the button with its
    // bottom edge.
    m_side->setFixedHeight(kThumbHeight);
    auto* sideColumn = new QVBoxLayout(m_side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_side, 0, Qt::AlignTop);

    // The signal reaches every live card for every finished file, so each compares the path with
    // its own. The scan is still null until the first setScan().
    connect(thumbnails, &ThumbnailCache::ready, this, [this](const QString& path) {
        if (m_scan && m_scan->pngRef() && m_scan->pngRef()->fileRef()->path() == path)
            renderThumbnail();
    });
}

// Works from the scan alone, so the list can place cards that do not exist yet. A wide card with
// copy id, page and analysis time needs 48 + 22 + 22 = 92, less than the thumbnail, hence 118 + 32
// = 150. A narrow failed one without these needs 48 + 70 + 48 = 166, hence 198. A new row in the
// card needs its height added here, or it will be squeezed.
int ScanCard::heightFor(const Scan& scan, bool narrow)
{
    int texts = 26 + 22;
    if (copyIdOf(scan) && pageNumberOf(scan))
        texts += 22;
    if (scan.analysisTime())
        texts += 22;
    if (std::holds_alternative<ScanFailure>(scan.status()))
        texts += 70;
    if (narrow)
        texts += 48;
    // The 32 is the card's top and bottom margin of 16 each.
    return std::max(kThumbHeight, texts) + 32;
}

void ScanCard::setScan(const ScanPtr& scan, int number, bool narrow)
{
    // Compares with the previous values, so it must come before they are overwritten. The first
    // call counts as a change even if the width class equals the initial one, because the chip and
    // button have no place yet.
    const bool placementChanged = narrow != m_narrow || !m_scan;
    m_scan = scan;
    m_narrow = narrow;
    const auto page = pageNumberOf(*scan);
    m_title->setText(QStringLiteral("Dokument %1").arg(number)
                     + (page ? QStringLiteral(" · Strona %1").arg(*page) : QString()));
    m_title->setToolTip(theme::plainToolTip(QStringLiteral("Identyfikator skanu: ") + scan->id()));
    m_info->setScan(scan, false);
    const QString name = fileNameOf(scan->fileRef() ? scan->fileRef()->path() : QString());
    m_file->setText(name);
    m_file->setToolTip(theme::plainToolTip(name));
    m_analysisRow->setVisible(scan->analysisTime().has_value());
    if (scan->analysisTime())
        m_analysis->setText(QStringLiteral("Analiza: ") + formatAnalysisTime(*scan->analysisTime()));
    const bool failed = std::holds_alternative<ScanFailure>(scan->status());
    m_errorBox->setVisible(failed);
    m_error->setText(failureText(*scan));

    const StatusInfo info = statusInfo(scan->status());
    const bool loading = std::holds_alternative<ScanLoading>(scan->status());
    // The constructor stores an IconView in this member, which is what makes the static cast
    // valid.
    auto* icon = static_cast<icons::IconView*>(m_chipIcon);
    icon->setGlyph(QString::fromLatin1(info.glyph));
    icon->setColor(info.colour);
    // The symbol and the ring share one place in the chip, so exactly one of them is visible.
    icon->setVisible(!loading);
    m_chipRing->setVisible(loading);
    m_status->setText(info.label);
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(info.colour.name()));
    m_chip->setStyleSheet(QStringLiteral("#statusChip { background: %1; border: 1px solid %2; border-radius: 12px; }")
                              .arg(rgba(info.colour, 0.08), rgba(info.colour, 0.3)));

    if (placementChanged) {
        auto* target = narrow ? m_below->layout() : m_side->layout();
        auto* box = static_cast<QBoxLayout*>(target);
        box->addWidget(m_chip, 0, narrow ? Qt::Alignment() : Qt::AlignRight | Qt::AlignTop);
        if (!narrow)
            box->addStretch(1);
        // Absolute: the button runs right to left (its arrow after the text), which would mirror a plain
        // right alignment to the left.
        box->addWidget(m_review, 0, narrow ? Qt::Alignment() : Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignBottom);
        if (narrow)
            box->addStretch(1);
        m_side->setVisible(!narrow);
        m_below->setVisible(narrow);
    }
    // The same formula as in the list's relayout(), so the card fills exactly the slot reserved
    // for it.
    setFixedHeight(heightFor(*scan, narrow));
    renderThumbnail();
}

// Lets the viewer open with the picture already on screen. Empty until the thumbnail is ready; the
// natural size goes along because the image itself is usually just a scaled copy.
std::optional<InitialImageData> ScanCard::previewImage() const
{
    const auto* preview = static_cast<const ScanPreview*>(m_preview);
    if (!m_scan || !m_scan->pngRef() || !preview->hasImage || preview->entry.state != ThumbnailCache::State::ready)
        return std::nullopt;
    return InitialImageData{m_scan->pngRef()->fileRef()->path(), preview->entry.image, preview->entry.natural};
}

// Needs m_scan to be set: setScan() assigns it first, and the ready() handler checks it. The first
// call for a path starts the decode, and a later one, after ready(), picks up the result.
void ScanCard::renderThumbnail()
{
    auto* preview = static_cast<ScanPreview*>(m_preview);
    preview->running = matches(ScanCategory::inAnalysis, *m_scan);
    preview->hasImage = m_scan->pngRef().has_value();
    if (preview->hasImage)
        preview->entry = m_thumbnails->request(m_scan->pngRef()->fileRef()->path());
    preview->refresh();
}

ScanListView::ScanListView(ScanningUiNotifier* notifier, QWidget* parent)
    : QWidget(parent)
    , m_notifier(notifier)
{
    setObjectName(QStringLiteral("scanListView"));
    const auto& colors = theme::StudioAppTheme::colors();
    m_thumbnails = new ThumbnailCache(this);
    // Everything sits in one body, so the list's own fade-in can run inside the page's cross-fade.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("scanListBody"));
    outer->addWidget(m_body);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(38, 32, 38, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* headerTexts = new QVBoxLayout;
    headerTexts->addWidget(textLabel(QStringLiteral("Dokumenty w sesji"), "headlineSmall", this));
    m_countLine = textLabel(QString(), "bodyMedium", this);
    m_countLine->setObjectName(QStringLiteral("countLine"));
    headerTexts->addWidget(m_countLine);
    m_unitLine = textLabel(QString(), "bodySmall", this);
    m_unitLine->setObjectName(QStringLiteral("unitLine"));
    headerTexts->addWidget(m_unitLine);
    header->addLayout(headerTexts, 1);
    m_back = new QPushButton(this);
    m_back->setObjectName(QStringLiteral("backFromListButton"));
    m_back->setIcon(icons::icon(u"arrow_back", colors.onSurface));
    header->addWidget(m_back, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* chipsScroll = new QScrollArea(this);
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setWidgetResizable(true);
    chipsScroll->setFixedHeight(48);
    auto* chipsHost = new QWidget;
    auto* chips = new QHBoxLayout(chipsHost);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    // The chips are stored by the enum's integer value, and render() finds them the same way, so
    // each category value must be a valid index into m_chips.
    for (ScanCategory category : kScanCategories) {
        auto* chip = new QPushButton(chipsHost);
        chip->setObjectName(QStringLiteral("categoryChip"));
        chip->setProperty("variant", QStringLiteral("chip"));
        chip->setCheckable(true);
        chip->setAccessibleName(displayName(category));
        m_chips[int(category)] = chip;
        chips->addWidget(chip);
        connect(chip, &QPushButton::clicked, this, [this, category] {
            if (m_notifier)
                m_notifier->setActiveCategory(category);
        });
    }
    chips->addStretch(1);
    chipsScroll->setWidget(chipsHost);
    column->addWidget(chipsScroll);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("scanSearch"));
    m_search->setPlaceholderText(QStringLiteral("Szukaj nazwy pliku"));
    m_search->addAction(icons::icon(u"search", colors.onSurfaceVariant), QLineEdit::LeadingPosition);
    m_clearSearch = m_search->addAction(icons::icon(u"close", colors.onSurfaceVariant), QLineEdit::TrailingPosition);
    m_clearSearch->setToolTip(QStringLiteral("Wyczyść wyszukiwanie"));
    m_clearSearch->setVisible(false);
    connect(m_clearSearch, &QAction::triggered, m_search, &QLineEdit::clear);
    // The search text lives in this view and not in the notifier's state, so no changed() signal
    // follows an edit and render() is called directly. Clearing the field by its button takes the
    // same path.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clearSearch->setVisible(!text.isEmpty());
        render();
    });
    column->addWidget(m_search);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("emptyListState"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(new icons::IconView(QStringLiteral("inbox"), 48, colors.onSurfaceVariant, m_empty), 0,
                           Qt::AlignHCenter);
    m_emptyText = textLabel(QString(), "bodyLarge", m_empty);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyText);
    m_showAll = new QPushButton(QStringLiteral("Pokaż wszystkie"), m_empty);
    m_showAll->setObjectName(QStringLiteral("showAllButton"));
    emptyColumn->addWidget(m_showAll, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(2);
    column->addWidget(m_empty, 1);
    connect(m_showAll, &QPushButton::clicked, this, [this] {
        // Either filter may have emptied the list, so both are reset: the text here, the category
        // through the notifier.
        m_search->clear();
        if (m_notifier)
            m_notifier->setActiveCategory(ScanCategory::scanned);
    });

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scanCards"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_canvas = new QWidget;
    // The canvas has no layout and is not resized by the scroll area; relayout() sets its size and
    // buildVisible() places the cards on it by hand.
    m_scroll->setWidget(m_canvas);
    column->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScanListView::buildVisible);
    m_scroll->viewport()->installEventFilter(this);

    connect(m_back, &QPushButton::clicked, this, [this] {
        if (m_notifier)
            m_notifier->goBackFromList();
    });
    connect(notifier, &ScanningUiNotifier::changed, this, &ScanListView::render);
    // Last, because render() uses nearly all of the widgets created above.
    render();
}

// The fixed parts take 32 + 82 + 16 = 130 pixels, so the switch lies at a viewport width of 770:
// at 769 there are 639 left and the cards are narrow, at 770 they are wide.
bool ScanListView::narrow() const
{
    // The card's content: the viewport less the card's padding, the thumbnail and its gap.
    return m_scroll->viewport()->width() - 32 - kThumbWidth - 16 < 640;
}

void ScanListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    // Set before the duration is checked, so a first show without animation also uses up the fade
    // and later shows appear at once.
    m_shownOnce = true;
    const int ms = animationMs(600);
    if (ms == 0)
        return;
    auto* effect = new QGraphicsOpacityEffect(m_body);
    // Starts transparent before the animation's first step, so the list does not flash at full
    // opacity. The body owns the effect and deletes it when it is replaced by null.
    effect->setOpacity(0.0);
    m_body->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(ms);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // The standard ease-out, cubic-bezier(0, 0, 0.58, 1).
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    fade->setEasingCurve(easeOut);
    // The effect goes with the fade: an opacity effect draws the whole list off screen on every frame.
    connect(fade, &QPropertyAnimation::finished, m_body, [this] { m_body->setGraphicsEffect(nullptr); });
    m_fadeIn = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ScanListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool ScanListView::eventFilter(QObject* watched, QEvent* event)
{
    // The cards follow the viewport's width, which settles after this view's own resize.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        relayout();
    // Only observes: the event is passed on, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// Rebuilds the texts, chips and filtered list from the current state. It runs on each change of
// the notifier and each edit of the search text, and keeps no result of an earlier run.
void ScanListView::render()
{
    if (!m_notifier)
        return;
    const auto& state = m_notifier->state();
    const int total = int(state.scans.size());
    // Failed scans count as analysed too. With 5 scans, 3 successful and 1 failed, the line reads
    // "5 dokumentów · 4 przeanalizowane".
    const int analysed =
        countScans(ScanCategory::successes, state.scans) + countScans(ScanCategory::failed, state.scans);
    m_countLine->setText(QStringLiteral("%1 %2 · %3 %4")
                             .arg(total)
                             .arg(plural(total, QStringLiteral("dokument"), QStringLiteral("dokumenty"),
                                         QStringLiteral("dokumentów")))
                             .arg(analysed)
                             .arg(plural(analysed, QStringLiteral("przeanalizowany"), QStringLiteral("przeanalizowane"),
                                         QStringLiteral("przeanalizowanych"))));
    m_unitLine->setText(QStringLiteral("Jednostka: ")
                        + (state.selectedJos ? state.selectedJos->name : QStringLiteral("nie wybrano")));
    m_back->setText(state.listReturnMode == ViewMode::sessionMode ? QStringLiteral("Wróć do sesji")
                                                                  : QStringLiteral("Wróć"));
    for (ScanCategory category : kScanCategories) {
        QPushButton* chip = m_chips[int(category)];
        // The counts cover the whole session and ignore the search text, so a chip can show a
        // number while the list below is empty.
        chip->setText(QStringLiteral("%1 %2").arg(displayName(category)).arg(countScans(category, state.scans)));
        chip->setChecked(category == state.activeCategory);
        QFont font = chip->font();
        font.setBold(category == state.activeCategory);
        chip->setFont(font);
    }

    // Both sides are lowercased, so case does not matter, and just the file name is searched:
    // "skan" finds "Skan01.png" but not a folder of that name.
    const QString query = m_search->text().trimmed().toLower();
    QList<ScanPtr> filtered;
    for (const ScanPtr& scan : filterScans(state.activeCategory, state.scans)) {
        const QString name = fileNameOf(scan->fileRef() ? scan->fileRef()->path() : QString()).toLower();
        if (query.isEmpty() || name.contains(query))
            filtered.append(scan);
    }
    m_filtered = filtered;
    const bool empty = filtered.isEmpty();
    m_empty->setVisible(empty);
    m_scroll->setVisible(!empty);
    // Taken again from the field because the query was lowercased; the message repeats the text as
    // it was typed.
    const QString trimmed = m_search->text().trimmed();
    m_emptyText->setText(trimmed.isEmpty() ? QStringLiteral("Brak skanów w tej kategorii")
                                           : QStringLiteral("Brak plików pasujących do \"%1\"").arg(trimmed));
    relayout();
}

// Computes one offset per filtered scan, in the same order. Two wide cards of 150 start at 0 and
// 166, and the canvas is 316 high, as the gap after the last card is taken off again.
void ScanListView::relayout()
{
    const bool isNarrow = narrow();
    m_offsets.clear();
    int y = 0;
    for (const ScanPtr& scan : m_filtered) {
        m_offsets.append(y);
        y += ScanCard::heightFor(*scan, isNarrow) + kGap;
    }
    m_canvas->setFixedSize(m_scroll->viewport()->width(), std::max(0, y - kGap));
    // Cards no longer listed go; the others are refreshed in place.
    QSet<QString> listed;
    for (const ScanPtr& scan : m_filtered)
        listed.insert(scan->id());
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!listed.contains(it.key())) {
            // The card lives on until control returns to the event loop, so it is hidden at once
            // and taken out of m_cards, where nothing can find it any more.
            it.value()->deleteLater();
            it.value()->hide();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    // Remembers the width class the offsets were computed with. buildVisible() uses this value and
    // not narrow(), so that heights and offsets agree even if the viewport has changed since.
    m_lastNarrow = isNarrow;
    buildVisible();
}

// Runs on each scroll step as well as after relayout(), and walks the whole filtered list, so the
// work per scan outside the view is kept to a height calculation and a lookup.
void ScanListView::buildVisible()
{
    if (m_filtered.isEmpty())
        return;
    // The margin of 200 pixels has cards ready just before they scroll in. With the bar at 1000
    // and a viewport of 600 the range is 800 to 1800: a card of 150 at 498 ends at 648 and goes,
    // one at 664 ends at 814 and stays.
    const int top = m_scroll->verticalScrollBar()->value() - 200;
    const int bottom = m_scroll->verticalScrollBar()->value() + m_scroll->viewport()->height() + 200;
    const int width = m_scroll->viewport()->width();
    for (qsizetype i = 0; i < m_filtered.size(); ++i) {
        const ScanPtr& scan = m_filtered[i];
        const int y = m_offsets[i];
        const int height = ScanCard::heightFor(*scan, m_lastNarrow);
        ScanCard* card = m_cards.value(scan->id());
        const bool inView = y + height >= top && y <= bottom;
        if (!inView) {
            if (card != nullptr) {
                // Dropping a card loses little: its decoded thumbnail stays in the cache, so a
                // card built later for the same scan gets it from request() without reading the
                // file.
                m_cards.remove(scan->id());
                card->hide();
                card->deleteLater();
            }
            continue;
        }
        if (card == nullptr) {
            card = new ScanCard(m_thumbnails, m_canvas);
            m_cards.insert(scan->id(), card);
            // The handler keeps the id and not the index, because filtering and new scans move
            // positions while the card lives. A scan that has left the list is not found, and the
            // click does nothing.
            const QString id = scan->id();
            connect(card, &ScanCard::openRequested, this, [this, id, card](bool fromPreview) {
                for (qsizetype j = 0; j < m_filtered.size(); ++j) {
                    if (m_filtered[j]->id() == id) {
                        // Passes the filtered list, so the index is valid in it and the viewer
                        // receives the same scans in the same order as shown here.
                        emit viewerRequested(m_filtered, int(j), fromPreview ? card->previewImage() : std::nullopt);
                        return;
                    }
                }
            });
        }
        // Skips the costly refill while scrolling if nothing has changed. A new card has no
        // "number" property, which reads as 0, and numbers start at 1, so its first pass always
        // calls setScan().
        if (card->scan() != scan || card->isNarrow() != m_lastNarrow || card->property("number").toInt() != i + 1) {
            card->setProperty("number", int(i) + 1);
            card->setScan(scan, int(i) + 1, m_lastNarrow);
        }
        card->setGeometry(0, y, width, height);
        // A child created after its parent is already visible stays hidden until it is shown
        // explicitly.
        card->show();
    }
}

void ScanListView::ensureVisible(int index)
{
    if (index < 0 || index >= m_offsets.size())
        return;
    // Puts the card at the top of the viewport, or as near as the end of the scroll range allows.
    // An index outside the list is ignored above.
    m_scroll->verticalScrollBar()->setValue(m_offsets[index]);
    // Called explicitly because the scroll bar sends no signal when its value stays the same.
    buildVisible();
}

} // namespace veskar::scanning
