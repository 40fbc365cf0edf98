/*
 * Paints survey answer counts as bars, a donut or a table, builds the strip of numeric statistics,
 * and renders widgets into images. The base view holds the rows, sizing and animation, while the
 * subclasses supply target shares, content height and the painting itself. New rows go through
 * setRows, which records the shares now on screen and animates from them; paintEvent then draws at
 * the current progress, while capture draws the finished state. Answer texts are measured and
 * painted by one shared markup renderer, so it is configured again before each use. A chart's
 * contentHeight and paintContent repeat the same layout sums and must be changed together.
 */
#include "features/survey_results/presentation/ChartViews.h"

#include "core/Utils.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/BusyWidgets.h"

#include <plenko/MarkupText.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace veskar::results {

namespace {

const theme::ColorScheme& colours()
{
    return theme::StudioAppTheme::colors();
}

QColor muted()
{
    return colours().onSurfaceVariant;
}

// Built on the view's own font, so a font set on an offscreen tree reaches every text.
QFont fontOf(const QFont& base, double pixelSize, int weight)
{
    QFont font = base;
    font.setPixelSize(int(pixelSize));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// Builds on the font the painter already holds, so the painter must carry the view's font
// beforehand. Font and pen stay changed afterwards; callers that draw text themselves set their
// own.
void paintNumber(QPainter& painter, const QRect& box, const QString& text, double size, int weight,
                 const QColor& colour, Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter)
{
    painter.setFont(fontOf(painter.font(), size, weight));
    painter.setPen(colour);
    painter.drawText(box, int(alignment), text);
}

qint64 totalOf(const QList<AnswerCount>& rows)
{
    // The 64-bit start value fixes the type of the running sum; a plain 0 would keep it in an int.
    return std::accumulate(rows.begin(), rows.end(), qint64(0),
                           [](qint64 sum, const AnswerCount& row) { return sum + row.count; });
}

constexpr int kPlaceholderHeight = 120;
constexpr int kBarRowWide = 40;
// Both compact widths are used for measuring in compactTextHeights and for painting in
// paintContent. If the two differed, the answer text could wrap differently from the height
// reserved for it.
constexpr int kCompactCountWidth = 48;
constexpr int kCompactPercentWidth = 68;
constexpr int kBarGap = 18;
constexpr int kLegendLine = 36;
constexpr int kTableHeader = 48;
constexpr int kTableRow = 55;

} // namespace

AnswerChartView::AnswerChartView(QWidget* parent)
    : QWidget(parent)
    , m_text(std::make_unique<plenko::MarkupText>())
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    // The easing is already contained in this value, so shareAt can interpolate linearly.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
}

AnswerChartView::~AnswerChartView() = default;

void AnswerChartView::setRows(QList<AnswerCount> rows)
{
    // Shares shown right now are where a running or new animation starts from.
    QList<double> shown;
    // Must be read before m_rows is replaced, because targetShares works on the current rows.
    // Likewise m_from and m_progress keep their old values until the loop is done: a bar halfway
    // from 0 to 0.4 is recorded at 0.2 and continues from there. Rows are matched by position, not
    // by answer, and an added row starts at 0.
    const QList<double> targets = targetShares();
    for (int i = 0; i < rows.size(); ++i)
        shown.append(i < m_rows.size() ? shareAt(i, m_progress, targets) : 0.0);
    m_rows = std::move(rows);
    m_from = shown;
    m_animation.stop();
    // A hidden view goes straight to the final state; the growth on first display is started by
    // showEvent instead.
    if (m_animated && animationMs() > 0 && isVisible()) {
        m_progress = 0.0;
        m_animation.setDuration(animationMs());
        m_animation.start();
    } else {
        m_progress = 1.0;
    }
    // The same labels name the accessible child entries; here they are joined with one row per
    // line.
    setAccessibleDescription(accessibleLabels().join(QLatin1Char('\n')));
    // The preferred height depends on the rows, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void AnswerChartView::setAnimated(bool animated)
{
    // Turning animation on starts nothing by itself and takes effect at the next setRows or first
    // show. Turning it off in mid-run jumps to the final shares.
    m_animated = animated;
    if (!animated) {
        m_animation.stop();
        m_progress = 1.0;
        update();
    }
}

void AnswerChartView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Bars grow from nothing the first time they are shown.
    if (m_animated && !m_shownOnce && animationMs() > 0 && !m_rows.isEmpty()) {
        m_from = QList<double>(m_rows.size(), 0.0);
        m_progress = 0.0;
        m_animation.setDuration(animationMs());
        m_animation.start();
    }
    // Set even if there were no rows yet. Rows arriving later on a visible view still grow from
    // nothing, since setRows starts a row without a predecessor at 0.
    m_shownOnce = true;
}

double AnswerChartView::shareAt(int index, double progress, const QList<double>& targets) const
{
    // With a start of 0.2, a target of 0.6 and progress 0.5 the result is 0.4. An index missing
    // from m_from starts at its target and so does not move.
    const double target = index < targets.size() ? targets[index] : 0.0;
    const double from = index < m_from.size() ? m_from[index] : target;
    return from + (target - from) * progress;
}

QStringList AnswerChartView::accessibleLabels() const
{
    QStringList labels;
    for (const AnswerCount& row : m_rows)
        labels.append(row.answerText + QStringLiteral(": ") + formatPercentage(row.percentage) + QStringLiteral(", ")
                      + QString::number(row.count) + QStringLiteral(" odpowiedzi"));
    return labels;
}

int AnswerChartView::heightForWidth(int width) const
{
    // The minimum area is a floor for the empty state as well: with no rows and a minimum of 250
    // the height is 250, not 120.
    return std::max(m_minimumArea, m_rows.isEmpty() ? kPlaceholderHeight : contentHeight(width));
}

void AnswerChartView::setMinimumArea(int height)
{
    m_minimumArea = height;
    updateGeometry();
}

QSize AnswerChartView::sizeHint() const
{
    // Suggests at least 600 pixels of width, so a view that is still narrow does not ask for the
    // height of its narrow layout.
    const int width = std::max(this->width(), 600);
    return {width, heightForWidth(width)};
}

QSize AnswerChartView::minimumSizeHint() const
{
    // Never taken from the present width: a minimum pinned at an earlier width would clamp the height
    // that the layout asks for at the next one (layouts read the height from heightForWidth).
    return {200, std::min(heightForWidth(200), heightForWidth(4000))};
}

QImage AnswerChartView::capture(int width, qreal pixelRatio) const
{
    // The height follows from the requested width, not from the widget's present size, so the
    // picture can be laid out differently from the screen.
    const int height = heightForWidth(width);
    QImage image(QSize(int(std::ceil(width * pixelRatio)), int(std::ceil(height * pixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    // Painting stays in logical units while the image holds more pixels: width 600 at ratio 1.5
    // gives 900 pixels, still addressed as 0 to 600. Rounding up above keeps a fractional last
    // pixel.
    image.setDevicePixelRatio(pixelRatio);
    // A new QImage has undefined contents, and the chart painting does not fill its own
    // background.
    image.fill(colours().surfaceContainerLowest);
    QPainter painter(&image);
    // A painter on an image does not take over the widget's font as the one in paintEvent does,
    // and paintNumber builds on the painter's font.
    painter.setFont(font());
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_rows.isEmpty())
        paintPlaceholder(painter, width, height);
    else
        paintContent(painter, width, height, 1.0);
    return image;
}

void AnswerChartView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_rows.isEmpty())
        paintPlaceholder(painter, width(), height());
    else
        paintContent(painter, width(), height(), m_progress);
}

void AnswerChartView::paintPlaceholder(QPainter& painter, int width, int height) const
{
    QColor colour = colours().onSurface;
    colour.setAlphaF(0.6);
    painter.setFont(fontOf(font(), 14, 400));
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, QStringLiteral("Brak danych do wyświetlenia"));
}

int AnswerChartView::markupHeight(const QString& text, int width, double fontSize, int weight, int maxLines) const
{
    // In narrow layouts the number columns can use up the whole width, leaving nothing to measure.
    if (width <= 0)
        return 0;
    plenko::TextStyle style;
    style.inherit = true;
    style.fontSize = fontSize;
    style.fontWeight = weight;
    // Size, weight and line limit must equal those later given to paintMarkup, or the reserved
    // height will not fit the painted text.
    m_text->setFont(font());
    m_text->setStyle(style);
    m_text->setMaxLines(maxLines);
    m_text->setText(text);
    return m_text->heightForWidth(width);
}

void AnswerChartView::paintMarkup(QPainter& painter, const QRect& box, const QString& text, double fontSize, int weight,
                                  const QColor& colour, int maxLines, Qt::Alignment alignment) const
{
    if (box.width() <= 0)
        return;
    plenko::TextStyle style;
    style.inherit = true;
    style.fontSize = fontSize;
    style.fontWeight = weight;
    style.color = colour;
    // Colour and alignment are set here as well because the renderer still holds whatever the
    // previous text used.
    m_text->setFont(font());
    m_text->setStyle(style);
    m_text->setMaxLines(maxLines);
    m_text->setTextAlignment(alignment);
    m_text->setText(text);
    // Text taller than the box is cut to the box height, and shorter text is centred vertically:
    // 21 pixels of text in a box of 55 starts 17 below the top.
    const int textHeight = std::min(box.height(), m_text->heightForWidth(box.width()));
    m_text->resize(box.width(), textHeight);
    const QPoint at = box.topLeft() + QPoint(0, (box.height() - textHeight) / 2);
    painter.save();
    painter.translate(at);
    // DrawChildren without DrawWindowBackground leaves out the renderer's own background, so what
    // was painted beneath stays visible. The position comes from the translation, which restore()
    // takes back.
    m_text->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.restore();
}

// ---- bars -------------------------------------------------------------------------------------

QList<double> AnswerFrequencyChart::targetShares() const
{
    QList<double> shares;
    // A bar's length is its percentage of the whole track, so 12.5 becomes 0.125. Values outside 0
    // to 100 are limited to keep the bar within its track.
    for (const AnswerCount& row : rows())
        shares.append(std::clamp(row.percentage, 0.0, 100.0) / 100.0);
    return shares;
}

QList<int> AnswerFrequencyChart::compactTextHeights(int width) const
{
    QList<int> heights;
    // A width of 360 leaves 360 - 48 - 68 = 244 for the text. The lower limit of 20 in the loop
    // matches the height of the numbers painted beside the first line.
    const int textWidth = width - kCompactCountWidth - kCompactPercentWidth;
    for (const AnswerCount& row : rows())
        heights.append(std::max(20, markupHeight(row.answerText, textWidth, 14, 600, 2)));
    return heights;
}

int AnswerFrequencyChart::contentHeight(int width) const
{
    const int n = int(rows().size());
    const bool compact = isCompactAt(width);
    // Gaps lie between rows only. Three compact rows with single lines of 20 need 2 * 18 + 3 * (20
    // + 7 + 24) = 189, which the floor raises to 250. Four wide rows need 3 * 18 + 4 * 40 + 26 =
    // 240, raised to 330; the 26 is the space above the axis plus its labels.
    int body = std::max(0, n - 1) * kBarGap;
    if (compact) {
        for (int line : compactTextHeights(width))
            body += line + 7 + 24;
    } else {
        body += n * kBarRowWide;
    }
    if (!compact)
        body += 10 + 16;
    return std::max(body, compact ? 250 : 330);
}

void AnswerFrequencyChart::paintContent(QPainter& painter, int width, int height, double progress) const
{
    const bool compact = isCompactAt(width);
    const int n = int(rows().size());
    const QList<int> lines = compact ? compactTextHeights(width) : QList<int>();
    // The same sum as in contentHeight but without the floor, so that spare height can be split
    // evenly above and below. If the area is too short, painting starts at the top and runs over
    // the bottom.
    int body = std::max(0, n - 1) * kBarGap + (compact ? 0 : 26 + n * kBarRowWide);
    for (int line : lines)
        body += line + 7 + 24;
    int y = std::max(0, (height - body) / 2);
    const QList<double> targets = targetShares();
    const QColor text = colours().onSurface;

    // Paints back to front: the pale band, the quarter lines, then the bar, which covers the lines
    // it passes. A share of 0 leaves just the empty track.
    auto paintTrack = [&](const QRectF& track, double share, const QColor& colour) {
        QColor band = colours().onSurface;
        band.setAlphaF(0.05);
        painter.setPen(Qt::NoPen);
        painter.setBrush(band);
        painter.drawRoundedRect(track, 6, 6);
        QColor grid = colours().onSurface;
        grid.setAlphaF(0.10);
        painter.setPen(QPen(grid, 1));
        for (double at : {0.25, 0.5, 0.75}) {
            const double x = track.left() + track.width() * at;
            painter.drawLine(QPointF(x, track.top()), QPointF(x, track.bottom()));
        }
        const double barWidth = std::clamp(share, 0.0, 1.0) * track.width();
        if (barWidth <= 0.0)
            return;
        // Rounded more strongly on the right end than on the left.
        QPainterPath bar;
        const QRectF r(track.left(), track.top(), barWidth, track.height());
        // Radii are limited to half the bar's width so that the corners of a short bar do not
        // cross. In a track 34 high, a bar 100 wide gets 4 on the left and 17 on the right, while
        // one 6 wide gets 3 on both sides.
        const double left = std::min(4.0, barWidth / 2);
        const double right = std::min(track.height() / 2, barWidth / 2);
        bar.moveTo(r.left() + left, r.top());
        bar.lineTo(r.right() - right, r.top());
        bar.quadTo(r.right(), r.top(), r.right(), r.top() + right);
        bar.lineTo(r.right(), r.bottom() - right);
        bar.quadTo(r.right(), r.bottom(), r.right() - right, r.bottom());
        bar.lineTo(r.left() + left, r.bottom());
        bar.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - left);
        bar.lineTo(r.left(), r.top() + left);
        bar.quadTo(r.left(), r.top(), r.left() + left, r.top());
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPath(bar);
    };

    for (int i = 0; i < n; ++i) {
        const AnswerCount& row = rows()[i];
        // Only the bar length follows the animation; the percentage and count beside it show their
        // final values from the first frame.
        const double share = shareAt(i, progress, targets);
        int rowHeight = kBarRowWide;
        if (compact) {
            // The answer text may take two lines; the numbers stand beside its first line.
            const int line = lines[i];
            const int countWidth = kCompactCountWidth;
            const int percentWidth = kCompactPercentWidth;
            const int textWidth = width - countWidth - percentWidth;
            paintMarkup(painter, QRect(0, y, textWidth, line), row.answerText, 14, 600, text, 2, Qt::AlignLeft);
            paintNumber(painter, QRect(textWidth, y, percentWidth, 20), formatPercentage(row.percentage), 16, 700,
                        text);
            paintNumber(painter, QRect(textWidth + percentWidth, y, countWidth, 20), QString::number(row.count), 13,
                        400, muted());
            paintTrack(QRectF(0, y + line + 7, width, 24), share, row.color);
            rowHeight = line + 7 + 24;
        } else {
            const int trackLeft = 150 + 13;
            // At width 700 the track starts at 163 and is 700 - 163 - 13 - 68 - 48 = 408 wide. The
            // numbers then begin at 584 and end exactly at 700.
            const int trackWidth = width - trackLeft - 13 - 68 - 48;
            paintMarkup(painter, QRect(0, y, 150, rowHeight), row.answerText, 14, 600, text, 2, Qt::AlignRight);
            paintTrack(QRectF(trackLeft, y + 3, trackWidth, 34), share, row.color);
            const int right = trackLeft + trackWidth + 13;
            paintNumber(painter, QRect(right, y, 68, rowHeight), formatPercentage(row.percentage), 16, 700, text);
            paintNumber(painter, QRect(right + 68, y, 48, rowHeight), QString::number(row.count), 13, 400, muted());
        }
        y += rowHeight + kBarGap;
    }
    // The loop has also added a gap after the last row. It is taken back before the 10 pixels
    // above the axis are added, so y moves by -8.
    if (!compact) {
        // The axis: 0% at the strip's left end, 100% at its right end.
        y += 10 - kBarGap;
        const double left = 163;
        const double strip = width - 163 - 116;
        const QStringList labels{QStringLiteral("0%"), QStringLiteral("25%"), QStringLiteral("50%"),
                                 QStringLiteral("75%"), QStringLiteral("100%")};
        painter.setFont(fontOf(font(), 11, 400));
        painter.setPen(muted());
        for (int i = 0; i < labels.size(); ++i) {
            const double x = left + strip * i / 4.0;
            Qt::Alignment alignment = i == 0 ? Qt::AlignLeft : (i == 4 ? Qt::AlignRight : Qt::AlignHCenter);
            const QRectF box =
                i == 0 ? QRectF(x, y, 40, 16) : (i == 4 ? QRectF(x - 40, y, 40, 16) : QRectF(x - 20, y, 40, 16));
            painter.drawText(box, int(alignment | Qt::AlignVCenter), labels[i]);
        }
    }
}

// ---- donut ------------------------------------------------------------------------------------

int AnswerPieChart::donutSide(int width)
{
    // Beside the legend the donut takes about a third of the width: 700 gives 224, 380 is raised
    // to 150 and 1000 is held at 260. Below 380 it may fill the width, up to 230.
    if (width >= 380)
        return std::clamp(int(width * 0.32), 150, 260);
    return std::clamp(width, 180, 230);
}

QList<double> AnswerPieChart::targetShares() const
{
    // Shares come from the counts rather than the percentages, so they add up to a full ring: 3 of
    // 8 answers give 0.375. With a total of 0 the shares are 0, which avoids dividing by it.
    const qint64 total = totalOf(rows());
    QList<double> shares;
    for (const AnswerCount& row : rows())
        shares.append(total > 0 ? double(row.count) / double(total) : 0.0);
    return shares;
}

int AnswerPieChart::legendHeight() const
{
    return int(rows().size()) * kLegendLine;
}

int AnswerPieChart::contentHeight(int width) const
{
    const int d = donutSide(width);
    // Side by side, the taller of donut and legend decides; stacked, they add up. At width 360, if
    // compact, four rows need 230 + 18 + 4 * 36 = 392.
    if (!isCompactAt(width))
        return std::max({350, d, legendHeight()});
    return std::max(300, d + 18 + legendHeight());
}

void AnswerPieChart::paintLegend(QPainter& painter, const QRect& box) const
{
    int y = box.top();
    QColor divider = colours().onSurface;
    divider.setAlphaF(0.08);
    for (int i = 0; i < rows().size(); ++i) {
        const AnswerCount& row = rows()[i];
        if (i > 0) {
            painter.setPen(QPen(divider, 1));
            painter.drawLine(box.left(), y, box.right(), y);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(row.color);
        painter.drawRoundedRect(QRectF(box.left(), y + (kLegendLine - 11) / 2.0, 11, 11), 2, 2);
        // Columns are placed from the right edge, so a narrow box takes space from the answer text
        // alone. In a box from 0 with width 300 the count starts at 269, the percentage at 203,
        // and the text gets 173 pixels from 20.
        const int countLeft = box.right() - 30;
        const int percentLeft = countLeft - 10 - 56;
        const int textLeft = box.left() + 11 + 9;
        paintMarkup(painter, QRect(textLeft, y, percentLeft - 10 - textLeft, kLegendLine), row.answerText, 14, 600,
                    colours().onSurface, 2, Qt::AlignLeft);
        // One decimal is kept even for whole numbers, with a comma: 12 reads "12,0%".
        QString percent =
            QString::number(row.percentage, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char('%');
        paintNumber(painter, QRect(percentLeft, y, 56, kLegendLine), percent, 13, 700, muted());
        paintNumber(painter, QRect(countLeft, y, 30, kLegendLine), QString::number(row.count), 12, 400, muted());
        y += kLegendLine;
    }
}

void AnswerPieChart::paintContent(QPainter& painter, int width, int height, double progress) const
{
    const int d = donutSide(width);
    QRectF donut;
    QRect legend;
    if (!isCompactAt(width)) {
        // The donut is centred in the left half and the legend fills the right one, with 30 pixels
        // between them. At width 700 each half is 335 and the legend starts at 365.
        const int half = (width - 30) / 2;
        donut = QRectF((half - d) / 2.0, (height - d) / 2.0, d, d);
        const int lh = legendHeight();
        legend = QRect(half + 30, (height - lh) / 2, width - half - 30, lh);
    } else {
        const int body = d + 18 + legendHeight();
        const int top = std::max(0, (height - body) / 2);
        donut = QRectF((width - d) / 2.0, top, d, d);
        legend = QRect(0, top + d + 18, width, legendHeight());
    }
    // The ring's outer radius is 0.455 d and the hole's 0.225 d; the pen runs along the middle.
    const double thickness = (0.455 - 0.225) * d;
    // For d = 200 the pen is 46 wide on a radius of 68, so it covers 45 to 91, which are the two
    // radii named above.
    const double middle = (0.455 + 0.225) / 2 * d;
    const QRectF ring(donut.center() - QPointF(middle, middle), QSizeF(2 * middle, 2 * middle));
    QColor track = colours().onSurface;
    track.setAlphaF(0.06);
    painter.setBrush(Qt::NoBrush);
    // The pale ring lies under the slices and shows in their gaps and while they are still
    // growing.
    painter.setPen(QPen(track, thickness, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(ring);
    const QList<double> targets = targetShares();
    const double circumference = M_PI * ring.width();
    // Turns a gap of 2 pixels along the pen's middle line into degrees. For d = 200 the
    // circumference is about 427, giving roughly 1.7 degrees.
    const double gapDegrees = circumference > 0 ? 2.0 / circumference * 360.0 : 0.0;
    double start = 90.0; // from the top, clockwise
    for (int i = 0; i < rows().size(); ++i) {
        const double share = shareAt(i, progress, targets);
        const double span = share * 360.0;
        // A slice no wider than the gap would get a zero or negative length, so it is not drawn,
        // but the start below still moves on by its share.
        if (span > gapDegrees) {
            // Flat caps end exactly at the given angle; round or square ones would reach into the
            // gaps.
            painter.setPen(QPen(rows()[i].color, thickness, Qt::SolidLine, Qt::FlatCap));
            // drawArc counts in sixteenths of a degree, anticlockwise when positive, hence the
            // factor 16 and the minus sign. Half a gap is left off at each end.
            painter.drawArc(ring, int((start - gapDegrees / 2) * 16), int(-(span - gapDegrees) * 16));
        }
        start -= span;
    }
    const qint64 total = totalOf(rows());
    const int totalSize = d >= 190 ? 28 : 22;
    // The number's box ends 2 pixels below the centre and the caption starts 4 below it, so the
    // two never overlap.
    paintNumber(painter, QRect(int(donut.left()), int(donut.center().y()) - totalSize - 2, d, totalSize + 4),
                QString::number(total), totalSize, 800, colours().onSurface, Qt::AlignCenter);
    paintNumber(painter, QRect(int(donut.left()), int(donut.center().y()) + 4, d, 16), QStringLiteral("odpowiedzi"), 12,
                400, muted(), Qt::AlignCenter);
    paintLegend(painter, legend);
}

// ---- table ------------------------------------------------------------------------------------

AnswerTable::AnswerTable(QWidget* parent)
    : AnswerChartView(parent)
{
    // The table shows no shares, so there is nothing to animate and paintContent ignores the
    // progress.
    setAnimated(false);
}

QList<double> AnswerTable::targetShares() const
{
    // One zero per row keeps the list as long as the rows, as the shared share calculation in
    // setRows expects.
    return QList<double>(rows().size(), 0.0);
}

int AnswerTable::contentHeight(int width) const
{
    // Five rows need 48 + 5 * 55 = 323. Two need 158 and are raised to the floor of 230 or 280.
    return std::max(kTableHeader + int(rows().size()) * kTableRow, isCompactAt(width) ? 230 : 280);
}

void AnswerTable::paintContent(QPainter& painter, int width, int, double) const
{
    // On a wide view the table stops at 800 and is centred: at width 1000 it starts at 100. Unlike
    // the other charts it always begins at the top.
    const int tableWidth = std::min(width, 800);
    const int left = (width - tableWidth) / 2;
    const int numbers = numberColumnWidth(width);
    const int pad = 12;
    const QRect header(left, 0, tableWidth, kTableHeader);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours().surfaceContainerHigh);
    painter.drawRoundedRect(header, 8, 8);
    const int percentLeft = left + tableWidth - pad - numbers;
    // The number columns are laid out from the right edge, and the answer text gets what remains,
    // less a gap of 10.
    const int countLeft = percentLeft - numbers;
    paintNumber(painter, QRect(left + pad, 0, countLeft - left - pad, kTableHeader), QStringLiteral("Odpowiedź"), 12,
                700, muted(), Qt::AlignLeft | Qt::AlignVCenter);
    paintNumber(painter, QRect(countLeft, 0, numbers, kTableHeader), QStringLiteral("Liczba"), 12, 700, muted());
    paintNumber(painter, QRect(percentLeft, 0, numbers, kTableHeader), QStringLiteral("Udział"), 12, 700, muted());
    int y = kTableHeader;
    for (const AnswerCount& row : rows()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(row.color);
        painter.drawRoundedRect(QRectF(left + pad, y + (kTableRow - 30) / 2.0, 11, 30), 3, 3);
        const int textLeft = left + pad + 11 + 10;
        paintMarkup(painter, QRect(textLeft, y, countLeft - 10 - textLeft, kTableRow), row.answerText, 14, 600,
                    colours().onSurface, 2, Qt::AlignLeft);
        paintNumber(painter, QRect(countLeft, y, numbers, kTableRow), QString::number(row.count), 14, 700,
                    colours().onSurface);
        paintNumber(painter, QRect(percentLeft, y, numbers, kTableRow), formatPercentage(row.percentage), 14, 700,
                    colours().primary);
        painter.setPen(QPen(colours().outlineVariant, 1));
        // Drawn on the last pixel line of the row, so the next row's painting starts below it.
        painter.drawLine(left, y + kTableRow - 1, left + tableWidth, y + kTableRow - 1);
        y += kTableRow;
    }
}

// ---- numeric statistics -----------------------------------------------------------------------

NumericStatsStrip::NumericStatsStrip(std::optional<NumericAnswerStats> stats, bool compact, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("numericStatsStrip"));
    auto plain = [](const QString& text) {
        auto* label = new QLabel(text);
        // Keeps QLabel from detecting and interpreting rich text.
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    // Missing statistics or a compact card give a single line of text; the tiles need both the
    // values and the room. The early return below also guarantees that stats holds a value when
    // the tiles read it.
    if (!stats || compact) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        QString text;
        if (!stats)
            text = compact ? QStringLiteral("Średnia i mediana: brak ocen")
                           : QStringLiteral("Średnia i mediana pojawią się po pierwszych zaznaczonych ocenach.");
        else
            text = QStringLiteral("Średnia ") + formatNumericStat(stats->mean) + QStringLiteral(" • Mediana ")
                   + formatNumericStat(stats->median);
        auto* label = plain(text);
        label->setObjectName(QStringLiteral("numericStatsLine"));
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: %2;")
                                 .arg(muted().name(), stats ? QStringLiteral("600") : QStringLiteral("400")));
        layout->addWidget(label);
        layout->addStretch();
        return;
    }
    // The tiles flow on one line and wrap onto the next on a narrow card.
    auto* layout = new theme::FlowLayout(12, 12, this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto tile = [&](const QString& title, const QString& value, bool highlighted) {
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("statTile"));
        box->setMinimumWidth(132);
        const QColor tint = highlighted ? colours().primary : colours().onSurface;
        QColor background = tint;
        background.setAlphaF(highlighted ? 0.10 : 0.04);
        // The selector limits the rounded background to the tile, so the labels inside do not get
        // one of their own. HexArgb is needed to carry the transparency, which the plain colour
        // name leaves out.
        box->setStyleSheet(
            QStringLiteral("#statTile { background: %1; border-radius: 12px; }").arg(background.name(QColor::HexArgb)));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(14, 10, 14, 10);
        auto* caption = plain(title);
        caption->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 700;").arg(muted().name()));
        auto* number = plain(value);
        number->setObjectName(QStringLiteral("statValue"));
        number->setStyleSheet(QStringLiteral("color: %1; font-size: 24px; font-weight: 700;")
                                  .arg(highlighted ? colours().primary.name() : colours().onSurface.name()));
        column->addWidget(caption);
        column->addWidget(number);
        layout->addWidget(box);
    };
    tile(QStringLiteral("Średnia"), formatNumericStat(stats->mean), true);
    tile(QStringLiteral("Mediana"), formatNumericStat(stats->median), false);
    tile(QStringLiteral("Ocen z wartością"), QString::number(stats->responses), false);
}

QImage captureWidget(QWidget& widget, const QRect& area, qreal pixelRatio, const QColor& background)
{
    // Rendered into our own image at our own ratio: grab() would take the screen's.
    QImage image(QSize(int(std::ceil(area.width() * pixelRatio)), int(std::ceil(area.height() * pixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    // The render call leaves out the widget's own window background, so this colour shows wherever
    // the widget and its children paint nothing.
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The area is in the widget's coordinates, and its top left corner lands at the image's
    // origin.
    widget.render(&painter, QPoint(), QRegion(area), QWidget::DrawChildren);
    // Ends painting on the image before it is handed to the caller.
    painter.end();
    return image;
}

AnswerChartView* makeChartView(ChartType type, QWidget* parent)
{
    switch (type) {
    case ChartType::pie:
        return new AnswerPieChart(parent);
    case ChartType::table:
        return new AnswerTable(parent);
    // Bars are also the fallback: a value outside the listed ones leaves the switch and reaches
    // the same return.
    case ChartType::bar:
        break;
    }
    return new AnswerFrequencyChart(parent);
}

} // namespace veskar::results
