/*
 * Turns template content into a PDF and reports where its answer fields and QR codes lie. preview
 * and generate differ only in the short uid and the guard label. Both go through run, which loads
 * the fonts, maps the content to the generator's survey, renders on a worker and maps the manifest
 * back. Answer boxes leave here in pixels, while QR rectangles stay in millimetres.
 */
#include "features/creator/infrastructure/PlenkoPdfPort.h"

#include "core/Guard.h"
#include "core/Utils.h"

#include <veskar/async/Worker.h>

#include <QFile>

#include <algorithm>
#include <map>

namespace veskar::creator {

namespace {

// 300 dots per inch over 25.4 mm per inch is about 11.811 pixels per mm, so an edge at 20 mm lies
// at about 236.22 pixels.
constexpr double kPixelsPerMm = 300.0 / 25.4;

plenko::Bytes toBytes(const QByteArray& bytes)
{
    return plenko::Bytes(bytes.begin(), bytes.end());
}

// Keeps a box together with its option until the boxes are sorted, as AnswerBox itself has no
// place for the index. The index is empty for a field that belongs to no option.
struct CollectedBox
{
    AnswerBox box;
    std::optional<int> optionIndex;
};

} // namespace

QByteArray loadBundledAsset(const QString& assetPath)
{
    QFile file(QStringLiteral(":/") + assetPath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Unable to load asset: " + assetPath.toStdString());
    return file.readAll();
}

// Both multi types become radio questions, so the generator is not told which of the two it had.
// The answers' assigned values are not passed on either.
plenko::KvSurvey mapTemplateContentToKvSurvey(const TemplateContent& content)
{
    plenko::KvSurvey survey;
    survey.title = content.title.toStdString();
    survey.description = content.description.toStdString();
    survey.surveyType = content.surveyType == templates::SurveyType::linkedPages ? plenko::KvSurveyType::linkedPages
                                                                                 : plenko::KvSurveyType::standard;
    for (const auto& question : content.questions) {
        plenko::KvQuestion kv;
        // New on every call, so mapping the same content twice gives different ids. The results
        // are matched to questions by index instead.
        kv.id = generateUuid().toStdString();
        kv.type =
            question.type == QuestionType::open ? plenko::KvQuestionType::textLong : plenko::KvQuestionType::radio;
        kv.title = question.text.toStdString();
        kv.required = false;
        // The single answer of an open question is a marker text, not an option to print, so it is
        // left out.
        if (question.type != QuestionType::open) {
            for (const auto& answer : question.answers)
                kv.options.push_back(plenko::KvOption{answer.text.toStdString(), nullptr});
        }
        kv.optionsLayout = question.answerLayout == AnswerLayout::horizontal ? plenko::KvOptionsLayout::horizontal
                                                                             : plenko::KvOptionsLayout::vertical;
        kv.ratingVariant = plenko::KvRatingVariant::scale;
        kv.textBoxHeightMm = std::nullopt;
        kv.keepTogether = true;
        survey.questions.push_back(std::move(kv));
    }
    return survey;
}

GeneratedTemplate mapManifestToGeneratedTemplate(const plenko::TemplateManifest& manifest, int pageCount,
                                                 QByteArray pdfBytes)
{
    // The ordered map gathers fields of one question from several pages, and walking it yields the
    // geometries by ascending question index. A question without fields gets no entry.
    std::map<int, std::vector<CollectedBox>> byQuestion;
    QList<templates::TemplateQrPlacement> placements;
    for (const auto& page : manifest.pages) {
        for (const auto& field : page.fields) {
            // The manifest's page numbers are lowered by one to give the zero-based pageIndex:
            // page 1 becomes index 0.
            const auto& r = field.rectMm;
            // The right and bottom edges are rounded in millimetres first, as the manifest's rectangles are.
            const AnswerBox box{page.pageNumber - 1, r.left() * kPixelsPerMm, r.top() * kPixelsPerMm,
                                plenko::round2(r.left() + r.width()) * kPixelsPerMm,
                                plenko::round2(r.top() + r.height()) * kPixelsPerMm};
            byQuestion[field.questionIndex].push_back({box, field.optionIndex});
        }
        const auto& qr = page.qrRectMm;
        placements.append({page.pageNumber - 1, 210, 297, qr.left(), qr.top(), qr.width(), qr.height()});
    }
    GeneratedTemplate generated{std::move(pdfBytes), pageCount, {}, {}};
    for (auto& [questionIndex, entries] : byQuestion) {
        // The comparison dereferences the option index, so every box must have one; otherwise the
        // manifest's order stays. Fields met as options 2, 0, 1 come out as 0, 1, 2, which puts
        // the boxes in answer order.
        const bool allOptions =
            std::all_of(entries.begin(), entries.end(), [](const auto& e) { return e.optionIndex.has_value(); });
        if (allOptions)
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return *a.optionIndex < *b.optionIndex; });
        QuestionGeometry geometry{questionIndex, {}};
        for (const auto& entry : entries)
            geometry.boxes.append(entry.box);
        generated.geometries.append(std::move(geometry));
    }
    // Puts the placements in page order whatever order the manifest lists its pages in.
    std::stable_sort(placements.begin(), placements.end(),
                     [](const auto& a, const auto& b) { return a.pageIndex < b.pageIndex; });
    generated.qrPlacements = std::move(placements);
    return generated;
}

PlenkoPdfPort::PlenkoPdfPort(Clock clock, AssetLoader loadAsset)
    : m_clock(std::move(clock))
    , m_loadAsset(std::move(loadAsset))
{
}

QCoro::Task<Result<GeneratedTemplate>> PlenkoPdfPort::preview(TemplateContent content, std::optional<QByteArray> logo)
{
    // A preview takes no uid from its caller, so the literal "preview" is passed in its place.
    return guard(run(std::move(content), std::move(logo), QStringLiteral("preview")),
                 QStringLiteral("creator/previewPdf"));
}

QCoro::Task<Result<GeneratedTemplate>> PlenkoPdfPort::generate(TemplateContent content, std::optional<QByteArray> logo,
                                                               QString templateShortUid)
{
    return guard(run(std::move(content), std::move(logo), std::move(templateShortUid)),
                 QStringLiteral("creator/generatePdf"));
}

QCoro::Task<GeneratedTemplate> PlenkoPdfPort::run(TemplateContent content, std::optional<QByteArray> logo,
                                                  QString shortUid)
{
    plenko::KaviraResources resources{toBytes(m_loadAsset(QStringLiteral("assets/fonts/Ubuntu-Regular.ttf"))),
                                      toBytes(m_loadAsset(QStringLiteral("assets/fonts/Ubuntu-Bold.ttf"))),
                                      std::nullopt};
    if (logo)
        resources.logo = toBytes(*logo);
    auto survey = mapTemplateContentToKvSurvey(content);
    // The clock, like the asset loader above, is called before the work is handed over, so neither
    // runs on the worker thread. The lambda holds its own values and does not capture this.
    const auto now = m_clock();
    auto work = async::runOnWorker([now, resources = std::move(resources), survey = std::move(survey),
                                    uid = shortUid.toStdString()] {
        return plenko::generateSurveyPdf(now, resources, survey, uid);
    });
    auto result = co_await work;
    // This constructor copies the bytes, so the array does not depend on the generator's buffer.
    const QByteArray pdf(reinterpret_cast<const char*>(result.pdf.data()), static_cast<qsizetype>(result.pdf.size()));
    co_return mapManifestToGeneratedTemplate(result.manifest, result.pageCount, pdf);
}

} // namespace veskar::creator
