/*
 * Builds the inputs and checks that the printing tests share: PDFs in memory, page images rendered
 * from them, and QR texts read back from those images. PDFs come either from page descriptions or
 * from a generated survey whose manifest also gives the QR rectangles. A test can pass such a PDF
 * to renderPage() and the image to readQrWithEngine(), which compares nothing itself and just
 * returns the text. The recognition service is the one piece of state kept between calls.
 */
#include "support/PdfFixtures.h"

#include <plenko/SurveyPdf.h>
#include <ovrin/OmrService.h>

#include <veskar/async/BlockingWait.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>

#include <chrono>
#include <fstream>
#include <iterator>

namespace veskar::printing::testing {

namespace {

// A path that cannot be opened gives empty bytes and no error, because the stream iterator is then
// at its end from the start.
plenko::Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Draws a 200 by 80 bar at (20, 20) on a 240 by 120 white canvas, which leaves a 20 pixel border
// on all four sides.
plenko::Bytes logoPng()
{
    QImage logo(240, 120, QImage::Format_RGB32);
    logo.fill(Qt::white);
    QPainter painter(&logo);
    painter.fillRect(20, 20, 200, 80, QColor(30, 90, 160));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    return plenko::Bytes(png.begin(), png.end());
}

} // namespace

QByteArray makePdf(const QList<PageSpec>& pages)
{
    // PageSpec adds only defaults to its base and no fields, so nothing is lost when the pages are
    // passed on as the base type.
    const std::string pdf = pdfium::testing::makeHandMadePdf({pages.begin(), pages.end()});
    return QByteArray(pdf.data(), static_cast<qsizetype>(pdf.size()));
}

Form linkedForm(const std::string& shortUid, int questions)
{
    const plenko::KaviraResources resources{readFile(VESKAR_FONTS_DIR "/Ubuntu-Regular.ttf"),
                                            readFile(VESKAR_FONTS_DIR "/Ubuntu-Bold.ttf"), logoPng()};
    plenko::KvSurvey survey{"**Ankieta** egzemplarzy",
                            "Każda strona ma swój kod.",
                            plenko::KvSurveyType::linkedPages,
                            {}};
    for (int i = 0; i < questions; ++i) {
        plenko::KvQuestion question;
        // Ids count from 0 and titles from 1: the first question is "q0" with a title starting
        // "1.".
        question.id = "q" + std::to_string(i);
        question.title = std::to_string(i + 1) + ". Jak ocenia Pan/Pani opiekę na oddziale?";
        question.type = plenko::KvQuestionType::radio;
        for (const char* label : {"Bardzo dobrze", "Dobrze", "Źle", "Trudno powiedzieć"})
            question.options.push_back({label, nullptr});
        survey.questions.push_back(question);
    }
    const auto result = plenko::generateSurveyPdf(std::chrono::system_clock::now(), resources, survey, shortUid);
    Form form;
    form.pdf = QByteArray(reinterpret_cast<const char*>(result.pdf.data()), static_cast<qsizetype>(result.pdf.size()));
    // The manifest counts pages from 1 and placements from 0, so manifest page 1 becomes index 0,
    // the index renderPage() takes.
    for (const auto& page : result.manifest.pages)
        form.placements.append({page.pageNumber - 1, result.manifest.pageWidthMm, result.manifest.pageHeightMm,
                                page.qrRectMm.left(), page.qrRectMm.top(), page.qrRectMm.width(),
                                page.qrRectMm.height()});
    return form;
}

QImage renderPage(const QByteArray& pdf, int index, int dpi)
{
    // QBuffer needs a non-const array. The copy and the buffer are declared before the document,
    // so they outlive it while it reads from them.
    QByteArray copy = pdf;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    const QSizeF points = document.pagePointSize(index);
    // A point is 1/72 inch: A4 of 595.2756 by 841.8898 points at 150 dpi gives 1240 by 1754
    // pixels.
    const QSize size(qRound(points.width() * dpi / 72.0), qRound(points.height() * dpi / 72.0));
    const QImage page = document.render(index, size);
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white); // QtPdf leaves unpainted areas transparent
    QPainter painter(&out);
    painter.drawImage(0, 0, page);
    painter.end();
    return out;
}

std::optional<std::string> readQrWithEngine(const QImage& page)
{
    static ovrin::OmrService* service = [] {
        ovrin::OmrService::Options options;
        options.workerProgram = QStringLiteral(VESKAR_OVRIN_WORKER);
        return new ovrin::OmrService(options); // kept for the whole test run: one worker process
    }();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    try {
        const auto id = async::blockingWait(service->addFileBytes(std::vector<std::uint8_t>(png.begin(), png.end())));
        std::string text = async::blockingWait(service->readQr(id));
        async::blockingWait(service->release(id));
        return text;
    } catch (const std::exception&) {
        // Any standard exception ends here, so an empty result can also mean that the service
        // failed, not just that the code was unreadable.
        return std::nullopt;
    }
}

void keepOutput(const QString& name, const QByteArray& bytes)
{
    // Creates the output folder only; a name with a subfolder in it needs that subfolder to exist.
    // If the file cannot be opened, nothing is written and the test is not told.
    QDir().mkpath(QStringLiteral(VESKAR_PRINTING_OUT));
    QFile file(QStringLiteral(VESKAR_PRINTING_OUT "/") + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace veskar::printing::testing
