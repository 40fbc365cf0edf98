// Offscreen rendering, the PDF (checked by the poppler and qpdf tools, by its text and its pixels) and
// saving, with real files.

#include "features/chart_report/ChartReportErrors.h"
#include "features/chart_report/application/ChartPdfExportNotifier.h"
#include "features/chart_report/infrastructure/ChartPdfEncoder.h"
#include "features/chart_report/infrastructure/FilePickerChartPdfOperations.h"
#include "features/chart_report/presentation/ChartPdfLayout.h"
#include "features/chart_report/presentation/ChartPdfReportPage.h"
#include "features/chart_report/presentation/ViewChartPdfRenderer.h"
#include "features/survey_results/application/ExportFiles.h"
#include "features/survey_results/domain/ChartModel.h"

#include "core/AppLogger.h"
#include "shared/notices/application/AppNotices.h"

#include <plenko/SurveyPdf.h>

#include <veskar/async/BlockingWait.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace veskar::chartreport {
namespace {

using results::AnswerMarkCount;

// Follows a chart report from widget to saved file, one stage at a time. The encoder tests feed
// solid colour slices to encodeChartPdf and inspect the output with command line tools; the
// renderer tests decode the PNG slices of ViewChartPdfRenderer and check sizes and pixels; the
// layout and page tests look at text heights and the recorded page. The saving tests join the
// stages through ChartPdfExportNotifier, with a scripted dialog and a counting renderer. Small
// builders at the top make the questions, documents and encoder inputs that these tests share.
QByteArray fontBytes(const char* name)
{
    QFile file(QStringLiteral(VESKAR_FONTS_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits up to 60 seconds and returns standard output alone; the exit code is handed back only when
// asked for.
QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// 2400 pixels is also the slice width the renderer produces. One flat colour lets a pixel test hit
// any point inside the slice.
QByteArray solidSlice(int height, QColor colour)
{
    QImage image(2400, height, QImage::Format_RGB32);
    image.fill(colour);
    return png(image);
}

ChartPdfQuestion question(int number, QList<int> counts, QString content = QStringLiteral("Czy jesteś zadowolony?"))
{
    ChartPdfQuestion q{QStringLiteral("q%1").arg(number), number, content, {}, ChartPdfType::bar,
                       ChartPdfQuestionFilter()};
    for (int i = 0; i < counts.size(); ++i)
        q.counts << AnswerMarkCount{QStringLiteral("a%1").arg(i), QStringLiteral("Odpowiedź %1").arg(i), counts[i]};
    return q;
}

// The asterisks are markup: the tests expect the title in the PDF without them.
ChartPdfDocument document(QList<ChartPdfQuestion> questions)
{
    return ChartPdfDocument(QStringLiteral("**Ankieta** zadowolenia"), QStringLiteral("T42"),
                            QStringLiteral("Cały okres"), std::move(questions));
}

ChartPdfEncodeInput input(ChartPdfDocument doc, QList<RenderedChartPdf> charts)
{
    // The fields are filled by position, bold font first and regular font last. Both are plain
    // byte arrays, so swapping them would still compile.
    return {fontBytes("Ubuntu-Bold.ttf"), std::move(charts), std::move(doc), fontBytes("Ubuntu-Regular.ttf")};
}

/// Page sizes as pdfinfo reports them, in points.
QList<QSizeF> pageSizes(const QString& pdf, int pages)
{
    // With a page range pdfinfo prints one numbered size line per page, which is the form the
    // expression below matches.
    const QString info = run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                         QStringLiteral("-l"), QString::number(pages), pdf});
    QList<QSizeF> sizes;
    static const QRegularExpression line(QStringLiteral(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)"));
    for (auto it = line.globalMatch(info); it.hasNext();) {
        const auto match = it.next();
        sizes << QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble());
    }
    return sizes;
}

/// The text of the pages without white space: pdftotext wraps lines and drops narrow spaces.
QString pdfText(const QString& pdf, int firstPage = 1)
{
    // No last page is given, so the text runs from firstPage to the end of the document.
    QString text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(firstPage), pdf, QStringLiteral("-")});
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

// Strips expected strings the same way as pdfText, so the two can be compared.
QString squeezed(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

// At 72 dpi one pixel is one point, so pixel positions in the tests can be read as page points.
// With -singlefile the output has no page number in its name and is exactly prefix.png.
QImage rasterise(const QString& pdf, int page)
{
    const QString prefix = pdf + QStringLiteral(".page");
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
         QString::number(page), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, prefix});
    return QImage(prefix + QStringLiteral(".png"));
}

// The tolerance applies to each channel separately: with 6, a red of 20 accepts 14 to 26.
bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

class ChartPdfFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // fontBytes returns an empty array for a missing file. A fatal failure here keeps the test
        // body from running with no font.
        ASSERT_FALSE(fontBytes("Ubuntu-Regular.ttf").isEmpty()) << "fonts missing: run scripts/setup";
    }
    // Files go to a temporary folder that belongs to the fixture and disappears with it; the same
    // name overwrites the earlier file.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("report.pdf"))
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    QTemporaryDir m_folder;
};

// ---- encoder ----------------------------------------------------------------------------------

TEST_F(ChartPdfFilesTest, AShortChartGivesOneLandscapeA4PageWithItsTexts)
{
    const QColor bar(0x2E, 0x9C, 0x5A);
    const QString pdf =
        write(encodeChartPdf(input(document({question(0, {2, 1})}), {{{solidSlice(900, bar)}, false}})));
    int exitCode = -1;
    run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &exitCode);
    // qpdf exits with 0 only when it finds neither errors nor warnings.
    EXPECT_EQ(exitCode, 0);
    const QList<QSizeF> sizes = pageSizes(pdf, 1);
    ASSERT_EQ(sizes.size(), 1);
    // A4 landscape, 297 by 210 mm, converted to points.
    EXPECT_NEAR(sizes[0].width(), 841.89, 0.01);
    EXPECT_NEAR(sizes[0].height(), 595.28, 0.01);
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Ankieta zadowolenia - wykresy"))));
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Author:\\s+Veskar\\n"))));
    EXPECT_FALSE(info.contains(QStringLiteral("Creator:")));
    const QString fonts = run(QStringLiteral("pdffonts"), {pdf});
    // The dot does not match a line break, so the "yes" must stand on the same line as the font's
    // name.
    EXPECT_TRUE(fonts.contains(QRegularExpression(QStringLiteral("Ubuntu-Regular\\s.*yes"))));
    EXPECT_TRUE(fonts.contains(QRegularExpression(QStringLiteral("Ubuntu-Bold\\s.*yes"))));
    const QString text = pdfText(pdf);
    for (const char* expected :
         {"veskar", "PYTANIE", "Rozkład zaznaczeń", "Czy jesteś zadowolony?", "Zaznaczenia w pytaniu: 3", "Cały okres",
          "Wszystkie jednostki organizacyjne", "Udział w zaznaczeniach, nie w respondentach", "1 / 1",
          "T42 | Cały okres | Wszystkie jednostki organizacyjne", "Ankieta zadowolenia"}) {
        EXPECT_TRUE(text.contains(squeezed(QString::fromUtf8(expected)))) << expected;
    }
    const QImage page = rasterise(pdf, 1);
    ASSERT_FALSE(page.isNull());
    // Height 450 of 595 lies well below the chart, so this fails if the sidebar ends with its
    // content.
    EXPECT_TRUE(near(page.pixelColor(200, 450), QColor(0x14, 0x2E, 0x3E))); // sidebar, full height
    EXPECT_TRUE(near(page.pixelColor(400, 250), bar));                      // inside the slice
}

TEST_F(ChartPdfFilesTest, TallChartsMakeTallerPagesAndTitlesMayGoAboveTheChart)
{
    // One full slice: 1024 logical pixels at three device pixels each.
    const QByteArray full = solidSlice(3 * 1024, Qt::darkBlue);
    ChartPdfQuestion long0 = question(0, {1});
    ChartPdfQuestion long1 = question(1, {1}, QStringLiteral("Bardzo długa treść pytania"));
    const QString pdf =
        write(encodeChartPdf(input(document({long0, long1}), {{{full}, false}, {{full, full, full}, true}})));
    const QList<QSizeF> sizes = pageSizes(pdf, 2);
    ASSERT_EQ(sizes.size(), 2);
    // The two pages differ only by two slices and the title above the chart.
    const double twoSlices = 2 * 1024 * 3 * (531.89 / 2400);
    EXPECT_GT(sizes[1].height() - sizes[0].height(), twoSlices + 20);
    EXPECT_LT(sizes[1].height() - sizes[0].height(), twoSlices + 20 + 40);
    EXPECT_NEAR(sizes[1].width(), 841.89, 0.01);
    // Reads from page 2 on, so the first page cannot supply the expected texts.
    const QString text = pdfText(pdf, 2);
    EXPECT_TRUE(text.contains(squeezed(QStringLiteral("Pełna treść pytania nad wykresem."))));
    EXPECT_TRUE(text.contains(squeezed(QStringLiteral("Bardzo długa treść pytania"))));
    EXPECT_TRUE(text.contains(QStringLiteral("2/2")));
    int exitCode = -1;
    run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &exitCode);
    EXPECT_EQ(exitCode, 0);
}

TEST(ChartPdfEncoderTest, RefusesIncompleteInputInOrder)
{
    const RenderedChartPdf chart{{solidSlice(10, Qt::red)}, false};
    // Each row reaches one check. The first has no questions and no charts, so the numbers agree
    // and only the test for an empty document can refuse it. In the last row the counts 2 and -1
    // still add up to 1, so each count must be checked, and the message names question number 4,
    // not its index 1.
    const struct
    {
        const char* name;
        ChartPdfEncodeInput input;
        std::string message;
    } cases[] = {
        {"no question", input(document({}), {}), "A chart report must contain at least one question."},
        {"two charts, three questions",
         input(document({question(0, {1}), question(1, {1}), question(2, {1})}), {chart, chart}),
         "Every question must have one complete rendered chart."},
        {"no slice", input(document({question(0, {1})}), {RenderedChartPdf{}}),
         "Every question must have one complete rendered chart."},
        {"empty slice", input(document({question(0, {1})}), {{{QByteArray()}, false}}),
         "Every question must have one complete rendered chart."},
        {"negative count", input(document({question(0, {1}), question(4, {2, -1})}), {chart, chart}),
         "Negative chart count in question 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            encodeChartPdf(c.input);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test through gtest.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// Form and report encoding run side by side to show that neither disturbs the other's output.
TEST_F(ChartPdfFilesTest, FormsAndReportsEncodedOnTwoThreadsAtOnceStayValid)
{
    const ChartPdfEncodeInput report =
        input(document({question(0, {3, 1}), question(1, {0, 2})}),
              {{{solidSlice(600, Qt::red)}, false}, {{solidSlice(600, Qt::blue)}, false}});
    plenko::KvSurvey survey{"**Ankieta**", "", plenko::KvSurveyType::standard, {}};
    for (int i = 0; i < 6; ++i) {
        plenko::KvQuestion q;
        q.id = "q" + std::to_string(i);
        q.title = "Pytanie ąę " + std::to_string(i);
        q.options = {{std::string("Tak"), {}}, {std::string("Nie"), {}}};
        survey.questions.push_back(q);
    }
    const QByteArray regular = fontBytes("Ubuntu-Regular.ttf"), bold = fontBytes("Ubuntu-Bold.ttf");
    const plenko::KaviraResources resources{{regular.begin(), regular.end()}, {bold.begin(), bold.end()}, std::nullopt};
    // Both threads may add to it, hence atomic. The two results need no lock: each is written by
    // one thread and read after the joins.
    std::atomic<int> failures = 0;
    QByteArray lastReport;
    plenko::Bytes lastForm;
    std::thread forms([&] {
        for (int i = 0; i < 6; ++i) {
            try {
                lastForm = plenko::generateSurveyPdf(std::chrono::system_clock::now(), resources, survey, "T1").pdf;
            } catch (...) {
                ++failures;
            }
        }
    });
    std::thread reports([&] {
        for (int i = 0; i < 6; ++i) {
            try {
                lastReport = encodeChartPdf(report);
            } catch (...) {
                ++failures;
            }
        }
    });
    forms.join();
    reports.join();
    EXPECT_EQ(failures, 0);
    // Only the output of the last round is checked; earlier rounds count through the exceptions
    // they might throw.
    for (const QString& pdf :
         {write(lastReport, QStringLiteral("r.pdf")),
          write(QByteArray(reinterpret_cast<const char*>(lastForm.data()), qsizetype(lastForm.size())),
                QStringLiteral("f.pdf"))}) {
        int exitCode = -1;
        run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &exitCode);
        EXPECT_EQ(exitCode, 0) << pdf.toStdString();
    }
}

// ---- renderer ---------------------------------------------------------------------------------

/// A chart of a fixed height whatever its width.
class FixedChart : public QWidget
{
public:
    explicit FixedChart(int height, bool throwOnLayout = false)
        : m_height(height)
        , m_throw(throwOnLayout)
    {
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override
    {
        // Throws while the layout asks for the height, after the widget has been built, which is
        // the case the cleanup test needs.
        if (m_throw)
            throw std::runtime_error("layout");
        return m_height;
    }
    QSize sizeHint() const override { return {800, m_height}; }

private:
    int m_height;
    bool m_throw;
};

// Data that cannot be decoded gives a null image of size 0, so the size checks catch it.
QList<QImage> decoded(const QList<QByteArray>& slices)
{
    QList<QImage> images;
    for (const QByteArray& slice : slices)
        images << QImage::fromData(slice, "PNG");
    return images;
}

TEST(ViewChartPdfRendererTest, TallChartsAreCutIntoSlicesOf1024)
{
    // 2560 is 1024 + 1024 + 512, and three times that gives 3072, 3072 and 1536 pixels. 2048 is
    // exactly two slices and must not leave an empty third one.
    for (const auto& [height, expected] :
         {std::pair{2560, QList<int>{3072, 3072, 1536}}, std::pair{2048, QList<int>{3072, 3072}}}) {
        SCOPED_TRACE(height);
        ViewChartPdfRenderer renderer([height](const ChartPdfQuestion&) {
            return std::make_unique<FixedChart>(height);
        });
        const RenderedChartPdf rendered = async::blockingWait(renderer.render(question(0, {1})));
        QList<int> heights;
        for (const QImage& image : decoded(rendered.pngSlices)) {
            EXPECT_EQ(image.width(), 2400);
            heights << image.height();
        }
        EXPECT_EQ(heights, expected);
    }
}

TEST(ViewChartPdfRendererTest, BarsArePaintedAtTheirFinalWidthInTheirColour)
{
    const ChartPdfQuestion q = question(0, {3, 1});
    // Taken from the same function that colours the answers, so the test follows a change of
    // palette.
    const QColor colour = results::toAnswerCounts(q.counts)[0].color;
    ViewChartPdfRenderer renderer;
    const RenderedChartPdf rendered = async::blockingWait(renderer.render(q));
    const QList<QImage> images = decoded(rendered.pngSlices);
    ASSERT_EQ(images.size(), 1);
    ASSERT_EQ(images[0].height(), 3 * 330);
    // Wide rows: the track starts at 163 and is 508 wide; 75 % fills 381 of it. Rows are centred in 330.
    const int trackY = 3 * ((330 - (2 * 40 + 18 + 26)) / 2 + 3 + 17);
    EXPECT_TRUE(near(images[0].pixelColor(3 * (163 + 190), trackY), colour));
    EXPECT_TRUE(near(images[0].pixelColor(3 * (163 + 370), trackY), colour));
    EXPECT_FALSE(near(images[0].pixelColor(3 * (163 + 400), trackY), colour));
    EXPECT_FALSE(rendered.titleAboveChart);
}

TEST(ViewChartPdfRendererTest, NoMarksGiveOneShortSliceInEveryType)
{
    for (ChartPdfType type : {ChartPdfType::bar, ChartPdfType::pie, ChartPdfType::table, ChartPdfType::pieAndBar}) {
        ChartPdfQuestion q = question(0, {0, 0});
        q.chartType = type;
        ViewChartPdfRenderer renderer;
        const QList<QImage> images = decoded(async::blockingWait(renderer.render(q)).pngSlices);
        ASSERT_EQ(images.size(), 1);
        // Under 200 logical pixels, far less than the 330 of a bar chart with data.
        EXPECT_LT(images[0].height(), 3 * 200);
    }
    ChartPdfQuestion both = question(0, {2, 1});
    both.chartType = ChartPdfType::pieAndBar;
    ViewChartPdfRenderer renderer;
    const QList<QImage> images = decoded(async::blockingWait(renderer.render(both)).pngSlices);
    ASSERT_EQ(images.size(), 1);
    // 350 + 32 + 330 = 712 logical pixels, still under 1024, so both charts share one slice. The
    // 330 is the bar chart height checked above.
    EXPECT_EQ(images[0].height(), 3 * (350 + 32 + 330));
}

TEST(ViewChartPdfRendererTest, FailuresLeaveNoWidgetBehind)
{
    {
        // The counts are checked before any widget is made, so the factory must not have been
        // called.
        SCOPED_TRACE("negative count");
        int built = 0;
        ViewChartPdfRenderer renderer([&](const ChartPdfQuestion&) {
            ++built;
            return std::make_unique<FixedChart>(10);
        });
        try {
            async::blockingWait(renderer.render(question(0, {1, -2})));
            ADD_FAILURE() << "rendered";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Negative chart count in question 0");
        }
        EXPECT_EQ(built, 0);
    }
    {
        SCOPED_TRACE("layout throws");
        QPointer<QWidget> chart;
        ViewChartPdfRenderer renderer([&](const ChartPdfQuestion&) {
            auto widget = std::make_unique<FixedChart>(10, true);
            // A QPointer turns null once its widget is destroyed, so it shows the end of a widget
            // the renderer owns by then.
            chart = widget.get();
            return widget;
        });
        try {
            async::blockingWait(renderer.render(question(0, {1})));
            // The widget throws a runtime_error, which is not a logic_error, so this handler runs
            // only if the renderer has replaced it with its own error.
            ADD_FAILURE() << "rendered";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Chart widget failed to build.");
        }
        EXPECT_TRUE(chart.isNull());
    }
}

TEST(ChartPdfLayoutTest, TheTitleGoesAboveTheChartPastOneHundredFiftyPixels)
{
    // Measured instead of fixed, so the test holds for whatever font metrics are in use. With a
    // line of 22, for example, 150 / 22 gives 6 lines of 132 in all, and a seventh reaches 154.
    const double line = QFontMetricsF(chartPdfFont(18, QFont::Bold)).height();
    const int fitting = int(150 / line);
    // With a single fitting line the test could not tell a multi-line title from a one-line one.
    ASSERT_GT(fitting, 1);
    auto lines = [](int n) { return QStringList(n, QStringLiteral("Ab")).join(QLatin1Char('\n')); };
    EXPECT_LE(chartPdfTextHeight(lines(fitting), chartPdfFont(18, QFont::Bold)), 150);
    EXPECT_FALSE(chartPdfTitleAboveChart(lines(fitting)));
    EXPECT_TRUE(chartPdfTitleAboveChart(lines(fitting + 1)));
    EXPECT_FALSE(chartPdfTitleAboveChart(QStringLiteral("**Krótkie** pytanie")));
    // A long list of units wraps, so the least height of the sidebar has to grow with it.
    EXPECT_GT(chartPdfSidebarMinHeight(QStringLiteral("Cały okres"),
                                       QStringList(30, QStringLiteral("Jednostka")).join(", ")),
              chartPdfSidebarMinHeight(QStringLiteral("Cały okres"), QStringLiteral("A")));
}

TEST(ChartPdfReportPageTest, ThePageIsRecordedOnceAndAtLeastA4Tall)
{
    const ChartPdfDocument doc = document({question(0, {2, 1})});
    const auto first = ChartPdfReportPage::record(doc, 0);
    // The same pointer means the second call reuses the recording instead of painting the page
    // again.
    EXPECT_EQ(ChartPdfReportPage::record(doc, 0), first);
    EXPECT_NEAR(ChartPdfReportPage::pageSize(*first).width(), 842, 1);
    EXPECT_GE(ChartPdfReportPage::pageSize(*first).height(), 595);
    ChartPdfReportPage page(doc, 0);
    // Half of the 842 point width, so the page is also checked at a scale other than its own.
    page.resize(421, page.heightForWidth(421));
    QImage image(page.size(), QImage::Format_RGB32);
    // A white ground means that the dark pixel near the bottom can come only from the sidebar.
    image.fill(Qt::white);
    page.render(&image);
    EXPECT_TRUE(near(image.pixelColor(20, image.height() - 5), QColor(0x14, 0x2E, 0x3E)));
}

// ---- saving -----------------------------------------------------------------------------------

class ScriptedDialog final : public results::SaveFileDialog
{
public:
    // Left empty, it plays a user who cancels the dialog.
    std::optional<QString> answer;
    int shown = 0;
    QCoro::Task<std::optional<QString>> getSaveFileName(QString, QString, std::optional<QString>, QString) override
    {
        ++shown;
        co_return std::optional<QString>(answer);
    }
};

class CountingRenderer final : public ChartPdfChartRenderer
{
public:
    // The first call has number 1, so -1 never matches and no call fails; 3 makes the third chart
    // fail.
    int failAt = -1;
    int calls = 0;
    QCoro::Task<RenderedChartPdf> render(ChartPdfQuestion) override
    {
        // Thrown inside a coroutine, so the error is kept in the task and reaches whoever awaits
        // it.
        if (++calls == failAt)
            throw std::runtime_error("render failed");
        co_return RenderedChartPdf{{solidSlice(300, Qt::green)}, false};
    }
};

class ChartPdfSavingTest : public ChartPdfFilesTest
{
protected:
    // Builds a new notifier on each call and destroys the previous one, so an earlier reference
    // must not be used afterwards. The dialog, renderer and notices are shared by all of them and
    // keep their counts.
    ChartPdfExportNotifier& exporter()
    {
        auto operations = std::make_shared<FilePickerChartPdfOperations>(renderer, dialog, [](const QString& asset) {
            return fontBytes(QFileInfo(asset).fileName().toUtf8().constData());
        });
        m_exporter = std::make_unique<ChartPdfExportNotifier>(
            ChartPdfExportNotifier::Dependencies{[operations] { return operations; }, [this] { return notices; }, {}});
        return *m_exporter;
    }
    QStringList texts(notices::NoticeSeverity severity) const
    {
        QStringList found;
        for (const auto& notice : notices->state())
            if (notice.severity == severity)
                found << notice.message;
        return found;
    }
    static ChartPdfDocument threeQuestions()
    {
        return document({question(0, {1}), question(1, {2}), question(2, {3})});
    }

    std::shared_ptr<ScriptedDialog> dialog = std::make_shared<ScriptedDialog>();
    std::shared_ptr<CountingRenderer> renderer = std::make_shared<CountingRenderer>();
    std::shared_ptr<notices::AppNotices> notices = std::make_shared<notices::AppNotices>();
    // Declared last, so it goes first and its callbacks cannot outlive the members they read.
    std::unique_ptr<ChartPdfExportNotifier> m_exporter;
};

TEST_F(ChartPdfSavingTest, ASavedReportIsAnnouncedWithItsPath)
{
    dialog->answer = m_folder.filePath(QStringLiteral("wykresy"));
    ChartPdfExportNotifier& holder = exporter();
    async::blockingWait(holder.exportDocument(threeQuestions()));
    // The dialog's answer had no extension; the saved file must have gained .pdf, and the notice
    // must show that final path.
    const QString path = m_folder.filePath(QStringLiteral("wykresy.pdf"));
    EXPECT_EQ(texts(notices::NoticeSeverity::info), QStringList{QStringLiteral("Wykresy zapisane: ") + path});
    EXPECT_EQ(pageSizes(path, 3).size(), 3);
    EXPECT_EQ(holder.state(), ChartPdfExportState::idle());
}

TEST_F(ChartPdfSavingTest, CancelAndASecondCallDoNothing)
{
    // The dialog has no answer yet, so this first export is a cancelled one. Zero renderer calls
    // show that rendering waits for a chosen path.
    ChartPdfExportNotifier& holder = exporter();
    async::blockingWait(holder.exportDocument(threeQuestions()));
    EXPECT_TRUE(notices->state().isEmpty());
    EXPECT_EQ(holder.state(), ChartPdfExportState::idle());
    EXPECT_EQ(renderer->calls, 0);

    dialog->answer = m_folder.filePath(QStringLiteral("raz.pdf"));
    // QCoro tasks start when called, so the first export is already under way when the second is
    // made. The second must return without a dialog: one dialog from the cancelled export and one
    // from the first make 2, and three questions make 3 renderer calls.
    auto first = holder.exportDocument(threeQuestions());
    auto second = holder.exportDocument(threeQuestions());
    async::blockingWait(std::move(second));
    async::blockingWait(std::move(first));
    EXPECT_EQ(dialog->shown, 2);
    EXPECT_EQ(renderer->calls, 3);
    // A document without questions ends before the dialog, so the count stays at 2.
    async::blockingWait(holder.exportDocument(document({})));
    EXPECT_EQ(dialog->shown, 2);
}

TEST_F(ChartPdfSavingTest, FailuresWriteNothingAndShowOneNotice)
{
    {
        SCOPED_TRACE("the third chart fails");
        // Two charts succeed before the failure, so an export that wrote pages as it went would
        // leave a file behind.
        renderer->failAt = 3;
        dialog->answer = m_folder.filePath(QStringLiteral("nic.pdf"));
        ChartPdfExportNotifier& holder = exporter();
        async::blockingWait(holder.exportDocument(threeQuestions()));
        EXPECT_EQ(texts(notices::NoticeSeverity::error).size(), 1);
        EXPECT_FALSE(QFile::exists(*dialog->answer));
        EXPECT_EQ(holder.state(), ChartPdfExportState::idle());
    }
    {
        SCOPED_TRACE("the file cannot replace the target");
        renderer->failAt = -1;
        const QString target = m_folder.filePath(QStringLiteral("zajete.pdf"));
        // The target is a folder with something in it, which a finished file cannot replace, so
        // the failure comes at the last step of saving.
        ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/inside")));
        dialog->answer = target;
        ChartPdfExportNotifier& holder = exporter();
        async::blockingWait(holder.exportDocument(threeQuestions()));
        // The notices are shared with the block above, so its one error and this one make 2.
        EXPECT_EQ(texts(notices::NoticeSeverity::error).size(), 2);
        EXPECT_TRUE(QFileInfo(target + QStringLiteral("/inside")).isDir());
        // The temporary file must be gone after the failed replacement as well, not just after a
        // success.
        EXPECT_TRUE(QDir(m_folder.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
        EXPECT_EQ(holder.state(), ChartPdfExportState::idle());
    }
}

} // namespace
} // namespace veskar::chartreport
