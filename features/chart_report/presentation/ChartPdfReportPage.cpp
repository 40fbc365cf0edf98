/*
 * Records a report page into a QPicture and paints that picture scaled to the widget. record()
 * turns the document's data into a text key, looks it up in a static cache and calls recordPage()
 * on a miss. recordPage() first measures the texts and the chart, then derives the page height
 * from them, and draws last. The widget keeps just the shared picture, so sizing and painting do
 * not go back to the document. The bounding rectangle set at the end of the recording is what
 * pageSize() and the scaling rely on.
 */
#include "features/chart_report/presentation/ChartPdfReportPage.h"

#include "features/chart_report/presentation/ChartPdfLayout.h"
#include "features/chart_report/presentation/ChartPdfQuestionChart.h"

#include "shared/theme/AppTheme.h"

#include <plenko/Markup.h>

#include <QCache>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace veskar::chartreport {

namespace {

constexpr double kPageWidth = 841.89;
constexpr double kContentLeft = 278;
// The content column is 841.89 - 278 - 32 = 531.89 wide; 278 leaves a gap of 34 to the right of
// the 244 wide sidebar.
constexpr double kContentWidth = kPageWidth - 278 - 32;
constexpr double kSidebarWidth = 244;
const QColor kSidebar(0x14, 0x2E, 0x3E);
const QColor kAccent(0x63, 0xD7, 0xBA);
const QColor kMuted(0x60, 0x72, 0x7A);
const QColor kLightText(0xCC, 0xCC, 0xCC);
const QColor kRule(0xDD, 0xDD, 0xDD);

QString stripped(const QString& text)
{
    return QString::fromStdString(plenko::stripMarkup(text.toStdString()));
}

/// A plain text laid out once at a width, painted where the page puts it.
class PageText
{
public:
    // QTextLayout treats its text as one paragraph, so line feeds become line separators to keep
    // the breaks. Each line is placed at the height summed so far, which makes m_height the total
    // height and m_width the widest line. Both are known before painting, which the page height
    // and the right-aligned page number need.
    PageText(const QString& text, int pixelSize, bool bold, QColor colour, double width)
        : m_layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator),
                   chartPdfFont(pixelSize, bold ? QFont::Bold : QFont::Normal))
        , m_colour(std::move(colour))
    {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout.setTextOption(option);
        m_layout.beginLayout();
        for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, m_height));
            m_height += line.height();
            m_width = std::max(m_width, line.naturalTextWidth());
        }
        m_layout.endLayout();
    }
    double height() const { return m_height; }
    double width() const { return m_width; }
    void paint(QPainter& painter, double x, double y) const
    {
        painter.setPen(m_colour);
        m_layout.draw(&painter, QPointF(x, y));
    }

private:
    QTextLayout m_layout;
    QColor m_colour;
    double m_height = 0;
    double m_width = 0;
};

// Joins the values a page is drawn from. A new value drawn by recordPage() has to be added here as
// well, or record() would return a page that shows the old one. A missing date adds an empty part,
// so the parts after it keep their places, and the 0x1F separator keeps "1", "23" apart from "12",
// "3".
QString keyOf(const ChartPdfDocument& document, int index)
{
    const ChartPdfQuestion& q = document.questions()[index];
    QStringList parts{document.title(),
                      document.shortUid(),
                      QString::number(index),
                      QString::number(q.number),
                      q.content,
                      chartPdfTypeText(q.chartType),
                      q.filter.periodLabel(),
                      q.filter.start() ? q.filter.start()->toString(Qt::ISODate) : QString(),
                      q.filter.endInclusive() ? q.filter.endInclusive()->toString(Qt::ISODate) : QString(),
                      q.unitsLabel(),
                      QString::number(document.questions().size())};
    for (const results::AnswerMarkCount& count : q.counts)
        parts << count.answerUid << count.answerContent << QString::number(count.count);
    return parts.join(QChar(0x1F));
}

QPicture recordPage(const ChartPdfDocument& document, int index)
{
    const ChartPdfQuestion& question = document.questions()[index];
    const theme::AppTheme appTheme = theme::StudioAppTheme::build();
    const bool titleAbove = chartPdfTitleAboveChart(question.content);

    // The live chart view, laid out 800 wide like the PDF's capture.
    QWidget root;
    // The widget tree serves as a drawing source: it is laid out and rendered but not shown, and
    // it is destroyed with the stack object when the recording ends.
    root.setAttribute(Qt::WA_DontShowOnScreen);
    QPalette palette = appTheme.palette();
    palette.setColor(QPalette::Window, Qt::white);
    root.setPalette(palette);
    root.setFont(appTheme.font(theme::TextRole::bodyMedium));
    auto* rootLayout = new QVBoxLayout(&root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->addWidget(new ChartPdfQuestionChart(question));
    rootLayout->activate();
    // heightForWidth() gives -1 when the layout has no height that depends on width; the maximum
    // turns that into 0.
    const int chartHeight = std::max(0, root.heightForWidth(800));
    root.resize(800, chartHeight);
    // The second activation places the chart at the final 800 wide size, because no show event
    // will do it before render().
    rootLayout->activate();
    // 531.89 / 800 is about 0.665, so a chart 600 high takes about 399 on the page.
    const double scale = kContentWidth / 800.0;

    const PageText title(stripped(document.title()), 10, false, kMuted, kContentWidth);
    const PageText typeTitle(chartPdfTypeTitle(question.chartType), 22, true, kSidebar, kContentWidth);
    const PageText meta(document.shortUid() + QStringLiteral(" | ") + question.filter.periodLabel()
                            + QStringLiteral(" | ") + question.unitsLabel(),
                        9, false, kMuted, kContentWidth);
    const PageText above(titleAbove ? stripped(question.content) : QString(), 15, true, kSidebar, kContentWidth);
    const PageText note(QStringLiteral("Udział w zaznaczeniach, nie w respondentach"), 8, false, kMuted, kContentWidth);
    const PageText pageNumber(QString::number(index + 1) + QStringLiteral(" / ")
                                  + QString::number(document.questions().size()),
                              9, false, kSidebar, kContentWidth);
    // These sums must use the same gaps as the painting steps below, or the chart and the footer
    // would overlap or drift apart.
    const double header = title.height() + 8 + typeTitle.height() + 8 + meta.height() + 20;
    // The text above is laid out even when it is empty, so its height counts only when the
    // question really goes there.
    const double aboveHeight = titleAbove ? above.height() + 20 : 0;
    const double footer = 1 + std::max(note.height(), pageNumber.height());
    // The 58 is the top margin of 30 plus the bottom margin of 28. With the minimum of 537.28 the
    // page is 595.28 high; a sidebar that needs more height, or a longer chart, makes it taller.
    const double minContent =
        std::max(537.28, chartPdfSidebarMinHeight(question.filter.periodLabel(), question.unitsLabel()) - 58);
    const double content = std::max(minContent, header + aboveHeight + chartHeight * scale + 16 + footer);
    const double pageHeight = content + 58;

    QPicture picture;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 0, kPageWidth, pageHeight), Qt::white);
    double y = 30;
    title.paint(painter, kContentLeft, y);
    y += title.height() + 8;
    typeTitle.paint(painter, kContentLeft, y);
    y += typeTitle.height() + 8;
    meta.paint(painter, kContentLeft, y);
    y += meta.height() + 20;
    if (titleAbove) {
        above.paint(painter, kContentLeft, y);
        y += aboveHeight;
    }
    painter.save();
    painter.translate(kContentLeft, y);
    painter.scale(scale, scale);
    // With DrawChildren alone the root's own background is left out, and the white page fill shows
    // behind the chart. The restore afterwards ends the scaling, so the footer is placed in page
    // units again.
    root.render(&painter, QPoint(), QRegion(0, 0, 800, chartHeight), QWidget::DrawChildren);
    painter.restore();
    // The footer is set from the bottom, ending 28 above the page edge, so on a short page the
    // spare height falls between the chart and the rule.
    const double footerTop = 30 + content - footer;
    painter.fillRect(QRectF(kContentLeft, footerTop, kContentWidth, 1), kRule);
    const double rowHeight = footer - 1;
    note.paint(painter, kContentLeft, footerTop + 1 + (rowHeight - note.height()) / 2);
    pageNumber.paint(painter, kContentLeft + kContentWidth - pageNumber.width(),
                     footerTop + 1 + (rowHeight - pageNumber.height()) / 2);

    // The sidebar over the full height.
    painter.fillRect(QRectF(0, 0, kSidebarWidth, pageHeight), kSidebar);
    const double x = 28;
    // 244 - 28 - 188 leaves 28 on the right, the same as the left margin.
    const double w = 188;
    y = 30;
    const PageText brand(QStringLiteral("veskar"), 24, true, Qt::white, w);
    brand.paint(painter, x, y);
    y += brand.height() + 18;
    painter.fillRect(QRectF(x, y, 34, 3), kAccent);
    y += 3 + 24;
    const PageText label(QStringLiteral("PYTANIE"), 10, false, kAccent, w);
    label.paint(painter, x, y);
    y += label.height() + 6;
    // The stored number counts from zero: 0 is shown as 1.
    const PageText number(QString::number(question.number + 1), 36, true, kAccent, w);
    number.paint(painter, x, y);
    y += number.height() + 14;
    const double areaTop = y;
    const PageText units(question.unitsLabel(), 9, false, kLightText, w);
    const PageText period(question.filter.periodLabel(), 10, false, Qt::white, w);
    const PageText marks(QStringLiteral("Zaznaczenia w pytaniu: ") + QString::number(question.totalMarks()), 10, false,
                         kLightText, w);
    // From here the sidebar is stacked upwards: bottom holds the top edge of the last text
    // painted, and each next text is lifted by its own height plus a gap. After the marks it also
    // limits the question text.
    double bottom = pageHeight - 28 - units.height();
    units.paint(painter, x, bottom);
    bottom -= 6 + period.height();
    period.paint(painter, x, bottom);
    bottom -= 24 + marks.height();
    marks.paint(painter, x, bottom);
    const PageText text(titleAbove ? QStringLiteral("Pełna treść pytania nad wykresem.") : stripped(question.content),
                        titleAbove ? 12 : 18, true, Qt::white, w);
    painter.save();
    // The question text may be longer than the room between the number and the marks. The clip
    // cuts it 24 above the marks, and the maximum keeps the height at 0 when no room is left.
    painter.setClipRect(QRectF(0, areaTop, kSidebarWidth, std::max(0.0, bottom - 24 - areaTop)));
    text.paint(painter, x, areaTop);
    painter.restore();
    painter.end();
    // This replaces the bounds computed from the drawing commands, so the size follows the page:
    // 841.89 by 595.28 becomes 842 by 596.
    picture.setBoundingRect(QRect(0, 0, int(std::ceil(kPageWidth)), int(std::ceil(pageHeight))));
    return picture;
}

} // namespace

// An index outside the document gives an empty picture, which is not cached. Each entry has the
// default cost of 1, so up to 64 pages are kept. Widgets hold their own shared pointer, so
// dropping an entry does not take the picture from a page still on screen.
std::shared_ptr<const QPicture> ChartPdfReportPage::record(const ChartPdfDocument& document, int questionIndex)
{
    // Pages are recorded on the UI thread only.
    static QCache<QString, std::shared_ptr<const QPicture>> s_pages(64);
    if (questionIndex < 0 || questionIndex >= document.questions().size())
        return std::make_shared<const QPicture>();
    const QString key = keyOf(document, questionIndex);
    if (auto* cached = s_pages.object(key))
        return *cached;
    auto page = std::make_shared<const QPicture>(recordPage(document, questionIndex));
    // The cache takes ownership of the heap-allocated pointer and may delete it on a later insert,
    // so the local copy is returned instead of the cached one.
    s_pages.insert(key, new std::shared_ptr<const QPicture>(page));
    return page;
}

QSizeF ChartPdfReportPage::pageSize(const QPicture& page)
{
    return page.boundingRect().size();
}

ChartPdfReportPage::ChartPdfReportPage(ChartPdfDocument document, int questionIndex, QWidget* parent)
    : QWidget(parent)
    , m_page(record(document, questionIndex))
{
    setObjectName(QStringLiteral("chartPdfReportPage"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize ChartPdfReportPage::sizeHint() const
{
    return pageSize(*m_page).toSize();
}

int ChartPdfReportPage::heightForWidth(int width) const
{
    const QSizeF size = pageSize(*m_page);
    // Rounded up so the scaled page is not cut short: a page of 842 by 596 at width 421 gives 298.
    // An empty picture has width 0 and gives 0 instead of a division by zero.
    return size.width() > 0 ? int(std::ceil(width * size.height() / size.width())) : 0;
}

void ChartPdfReportPage::paintEvent(QPaintEvent*)
{
    const QSizeF size = pageSize(*m_page);
    if (size.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The smaller ratio keeps the whole page visible and in proportion. A widget of 842 by 298
    // showing a page of 842 by 596 gets min(1, 0.5) = 0.5, with the page at the top left and the
    // rest unpainted.
    const double scale = std::min(width() / size.width(), height() / size.height());
    painter.scale(scale, scale);
    painter.drawPicture(0, 0, *m_page);
}

} // namespace veskar::chartreport
