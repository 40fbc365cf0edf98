/*
 * Turns a list of marked question indices into page previews inside one rounded white card. The
 * constructor sorts and filters the indices, chooses between plain cards and three cards plus a
 * tile for the rest, and parents them all to one host widget that has no layout. Geometry comes
 * later: a resize runs fitContent(), which decides whether the content scrolls as a whole, then
 * arrange(), which takes the measures from previewGrid() and places the tiles by hand. The inner
 * viewport's own resize runs arrange() again. The tiles are built once, so a changed selection
 * needs a new widget.
 */
#include "features/chart_report/presentation/ChartPdfSelectedPreviews.h"

#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/Labels.h"
#include "shared/theme/TextScale.h"

#include <QFrame>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace veskar::chartreport {

namespace {

// Pixels between tiles, not scaled with the text. previewGrid() and arrange() share it; with two
// different gaps the last row would no longer end at the host's height.
constexpr double kGap = 14;

// The "r+" tile: one button for screen readers, enabled only with its action.
class RemainingTile : public QPushButton
{
public:
    // An empty action gives a disabled tile. The button has no text of its own, only labels laid
    // over it, so the accessible name has to carry the number.
    RemainingTile(int remaining, std::function<void()> action)
    {
        const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
        setObjectName(QStringLiteral("pdf-preview-remaining"));
        setAccessibleName(QStringLiteral("Pokaż pozostałe zaznaczone pytania: %1").arg(remaining));
        setEnabled(bool(action));
        QColor fill = colours.primaryContainer;
        fill.setAlphaF(0.45);
        QColor border = colours.primary;
        border.setAlphaF(0.30);
        setStyleSheet(QStringLiteral("QPushButton#pdf-preview-remaining { background: %1; border: 1px solid %2; "
                                     "border-radius: 10px; }")
                          .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
        auto* column = new QVBoxLayout(this);
        column->setSpacing(8);
        column->addStretch(1);
        auto* count = new QLabel(QStringLiteral("%1+").arg(remaining));
        count->setObjectName(QStringLiteral("count"));
        count->setAlignment(Qt::AlignCenter);
        count->setStyleSheet(
            QStringLiteral("font-size: 44px; font-weight: 700; color: %1;").arg(colours.primary.name()));
        column->addWidget(count);
        auto* words = theme::plainLabel(remainingWords(remaining), "bodyMedium");
        words->setObjectName(QStringLiteral("words"));
        words->setAlignment(Qt::AlignCenter);
        column->addWidget(words);
        auto* more = theme::plainLabel(QStringLiteral("Pokaż pytania ›"), "bodySmall");
        more->setAlignment(Qt::AlignCenter);
        more->setStyleSheet(QStringLiteral("color: %1;").arg(colours.primary.name()));
        column->addWidget(more);
        column->addStretch(1);
        // The labels let the mouse through, so a click on the number or the words lands on the
        // button. This comes after the last addWidget(), when the layout has made every label a
        // child that findChildren() can see.
        for (QLabel* label : findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The action is moved away here, so the setEnabled() test has to come earlier.
        if (action)
            connect(this, &QPushButton::clicked, this, std::move(action));
    }
};

// The index must lie inside document.questions; it is not checked here because the constructor has
// already dropped the others. Object names and the callback use the index, while the visible text
// uses q.number + 1, so a question with number 0 reads "Pytanie 1".
QWidget* previewCard(const ReportSnapshot& document, int index, std::function<void(int)> open,
                     const PageViewFactory& pageView)
{
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    const ReportQuestion& q = document.questions[index];
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("pdf-preview-card-%1").arg(index));
    // The selector names this one card, so its border does not spread to the frames inside it,
    // such as the line under the header.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 10px; }")
                            .arg(card->objectName(), colours.outlineVariant.name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 8, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* title = theme::plainLabel(QStringLiteral("Pytanie %1").arg(q.number + 1), "titleSmall");
    title->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 700;"));
    texts->addWidget(title);
    auto* type = theme::plainLabel(chartTypeLabel(q.chartType), "bodySmall");
    type->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(colours.onSurfaceVariant.name()));
    texts->addWidget(type);
    header->addLayout(texts, 1);
    auto* enlarge = new QToolButton;
    enlarge->setObjectName(QStringLiteral("pdf-enlarge-question-%1").arg(index));
    enlarge->setIcon(icons::icon(QStringLiteral("open_in_full"), colours.primary));
    enlarge->setIconSize(QSize(18, 18));
    enlarge->setToolTip(QStringLiteral("Powiększ pytanie %1").arg(q.number + 1));
    enlarge->setAccessibleName(enlarge->toolTip());
    enlarge->setAutoRaise(true);
    // Without a callback the button stays visible but disabled and nothing is connected. The
    // lambda holds its own copies of the callback and the index, as it runs long after this
    // function has returned.
    enlarge->setEnabled(bool(open));
    if (open)
        QObject::connect(enlarge, &QToolButton::clicked, enlarge, [open, index] { open(index); });
    header->addWidget(enlarge, 0, Qt::AlignTop);
    column->addLayout(header);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    column->addWidget(line);
    auto* page = new QWidget;
    auto* pageBox = new QVBoxLayout(page);
    pageBox->setContentsMargins(10, 10, 10, 10);
    // The factory gets a reference to the constructor's own copy of the document, which is gone
    // once construction ends, so a view must copy whatever it keeps. It has to return a widget,
    // because the result is used at once. An empty factory leaves the page area blank.
    if (pageView) {
        QWidget* view = pageView(document, index);
        view->setAttribute(Qt::WA_TransparentForMouseEvents); // only the button reacts
        pageBox->addWidget(view);
    }
    column->addWidget(page, 1);
    return card;
}

} // namespace

// Rows are rounded up, so a lone last tile still gets one. Three tiles at width 500, height 300
// and scale 1 give 2 columns and 2 rows; the minimum of 2 × 180 + 14 = 374 exceeds 300, so rows
// stay at 180 and the grid scrolls. With 500 available the rows grow to (500 - 14) / 2 = 243.
PreviewGrid previewGrid(int tiles, double width, double availableHeight, double textScale)
{
    PreviewGrid grid;
    // A narrow card or large text falls back to one column. The count is never below 1, which the
    // divisions here and in arrange() rely on.
    grid.columns = width >= 360 && textScale <= 1.5 ? 2 : 1;
    grid.rows = tiles <= 0 ? 0 : (tiles + grid.columns - 1) / grid.columns;
    // Without tiles both heights stay 0, and the division by rows is not reached.
    if (grid.rows == 0)
        return grid;
    grid.height = std::max(availableHeight, grid.rows * 180 * textScale + (grid.rows - 1) * kGap);
    grid.rowHeight = (grid.height - (grid.rows - 1) * kGap) / grid.rows;
    return grid;
}

// The constructor passes at least 2, so no singular form is needed. Seven marked questions leave 4
// and take the first form; eight leave 5 and take the second.
QString remainingWords(int remaining)
{
    return remaining < 5 ? QStringLiteral("pozostałe pytania") : QStringLiteral("pozostałych pytań");
}

ChartPdfSelectedPreviews::ChartPdfSelectedPreviews(ReportSnapshot document, QList<int> marked,
                                                   std::function<void(int)> open, std::function<void()> remaining,
                                                   bool enabled, PageViewFactory pageView, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pdf-selected-previews"));
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    // A QWidget subclass paints its style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#pdf-selected-previews { background: white; border: 1px solid %1; "
                                 "border-radius: 16px; }")
                      .arg(colours.outlineVariant.name()));
    // Cards follow the document's order, not the order of marking. Indices outside the document go
    // before k is taken, so the title, tile and footer count only questions that exist. Repeated
    // indices stay and are counted.
    std::sort(marked.begin(), marked.end());
    marked.erase(std::remove_if(marked.begin(), marked.end(),
                                [&document](int i) { return i < 0 || i >= document.questions.size(); }),
                 marked.end());
    const int k = int(marked.size());
    // Four questions fill four cards; a fifth turns the last place into the tile. For k = 5 that
    // means 3 cards and 2 remaining, so the tile never stands for a single question.
    m_cards = k > 4 ? marked.mid(0, 3) : marked;
    if (k > 4)
        m_remaining = k - 3;

    // A card too low for its content keeps the content at a usable height and scrolls it whole.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(1, 1, 1, 1);
    m_outer = new QScrollArea;
    m_outer->setObjectName(QStringLiteral("pdf-selected-previews-scroll"));
    m_outer->setWidgetResizable(true);
    m_outer->setFrameShape(QFrame::NoFrame);
    m_outer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_outer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_outer->viewport()->setAutoFillBackground(false);
    frame->addWidget(m_outer);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("pdf-selected-previews-body"));
    m_outer->setWidget(m_body);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(14, 12, 14, 12);
    auto* header = new QHBoxLayout;
    header->addWidget(new icons::IconView(QStringLiteral("visibility"), 20, colours.primary), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* title = theme::plainLabel(QStringLiteral("Podgląd zaznaczonych pytań · %1").arg(k), "titleSmall");
    title->setObjectName(QStringLiteral("title"));
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    texts->addWidget(title);
    auto* subtitle = theme::plainLabel(m_remaining ? QStringLiteral("Wszystkie zaznaczone pytania są objęte zmianą.")
                                                   : QStringLiteral("Każde pytanie to osobna strona PDF."),
                                       "bodySmall");
    subtitle->setObjectName(QStringLiteral("subtitle"));
    texts->addWidget(subtitle);
    header->addLayout(texts, 1);
    column->addLayout(header);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    column->addWidget(line);

    // Not made resizable, unlike m_outer: arrange() sizes m_gridHost itself and may make it taller
    // than the viewport, which is what lets the grid scroll.
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->installEventFilter(this);
    m_gridHost = new QWidget;
    m_scroll->setWidget(m_gridHost);
    column->addWidget(m_scroll, 1);
    // A disabled panel hands on empty callbacks; the enlarge buttons and the tile disable
    // themselves on that.
    const std::function<void(int)> openAction = enabled ? open : std::function<void(int)>();
    // The order of m_tiles is the display order, with the tile for the rest last. arrange()
    // derives row and column from it.
    for (int index : m_cards) {
        QWidget* card = previewCard(document, index, openAction, pageView);
        card->setParent(m_gridHost);
        m_tiles.append(card);
    }
    if (m_remaining) {
        auto* tile = new RemainingTile(*m_remaining, enabled ? remaining : std::function<void()>());
        tile->setParent(m_gridHost);
        m_tiles.append(tile);
    }
    // For 7 marked questions this reads 3 of 7 and points to the tile "4+".
    auto* footer =
        theme::plainLabel(m_remaining
                              ? QStringLiteral("Pokazano 3 z %1 pytań. Pozostałe znajdziesz pod kafelkiem „%2+”.")
                                    .arg(k)
                                    .arg(*m_remaining)
                              : QStringLiteral("Powiększ wybraną stronę, aby obejrzeć szczegóły."),
                          "bodySmall");
    footer->setObjectName(QStringLiteral("footer"));
    footer->setWordWrap(true);
    column->addWidget(footer);
}

// fitContent() goes first because it may change the body's height, which the grid's viewport
// depends on.
void ChartPdfSelectedPreviews::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitContent();
    arrange();
}

bool ChartPdfSelectedPreviews::eventFilter(QObject* watched, QEvent* event)
{
    // The grid follows its own viewport, which the layouts size after this widget's resize.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        arrange();
    return QWidget::eventFilter(watched, event);
}

// The test reads this widget's outer height, not the body's, so fixing the body cannot feed back
// into the decision. At scale 1.25 the limit is 325: a card 300 high gets a scrolling body of 525,
// while the body of one 400 high follows the viewport.
void ChartPdfSelectedPreviews::fitContent()
{
    const double scale = theme::textScale();
    const bool fixed = height() < 260 * scale;
    if (fixed) {
        m_body->setFixedHeight(int(std::ceil(420 * scale)));
    } else {
        // setFixedHeight() sets both limits, so both have to be lifted before the body can follow
        // the viewport again.
        m_body->setMinimumHeight(0);
        m_body->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // m_contentFixed still holds the previous result here, so it is updated last. A card that
    // stays fixed keeps its policy untouched.
    if (fixed != m_contentFixed || !fixed)
        m_outer->setVerticalScrollBarPolicy(fixed ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_contentFixed = fixed;
}

void ChartPdfSelectedPreviews::arrange()
{
    const double width = m_scroll->viewport()->width();
    m_grid = previewGrid(int(m_tiles.size()), width, m_scroll->viewport()->height(), theme::textScale());
    // Rounded up so the last row is not cut. A grid stretched to the viewport already has a whole
    // height, so rounding alone brings no scroll bar.
    m_gridHost->resize(int(width), int(std::ceil(m_grid.height)));
    const double columnWidth = (width - (m_grid.columns - 1) * kGap) / m_grid.columns;
    // Tiles fill row by row: with 2 columns, tile 3 goes to row 1, column 1. At width 414 each
    // column is 200 wide and the second starts at 214. Truncating to int keeps the right edge
    // inside the width.
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / m_grid.columns;
        const int col = i % m_grid.columns;
        m_tiles[i]->setGeometry(int(col * (columnWidth + kGap)), int(row * (m_grid.rowHeight + kGap)), int(columnWidth),
                                int(m_grid.rowHeight));
        m_tiles[i]->show();
    }
}

} // namespace veskar::chartreport
