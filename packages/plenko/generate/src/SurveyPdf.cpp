/*
 * Turns a survey into a PDF and the manifest of its answer fields. planFields gives each option,
 * rating value or text answer a uid; the same planned list feeds the content and the manifest, so
 * both work from the same fields. The content is paginated before anything is painted, because
 * each footer shows the page count. The collector travels with the paint context through the pages
 * and is read by assembleManifest after the last one.
 */
#include "plenko/SurveyPdf.h"

#include "FormContent.h"
#include "PageDecor.h"

#include "plenko/Errors.h"
#include "plenko/KaviraLayout.h"
#include "plenko/Markup.h"
#include "plenko/PdfText.h"
#include "plenko/QrPayload.h"

#include <cairo-pdf.h>

#include <mutex>
#include <random>

namespace plenko {
namespace {

using detail::CairoPtr;
using detail::CairoSurfacePtr;
using layout::mm;

constexpr std::string_view kUidAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

// cairo hands over the PDF piece by piece; closure is the byte vector being filled, which must
// stay in place until the surface is finished.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<Bytes*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// cairo keeps the first error as a status on the object, so one check after a series of calls is
// enough.
void checkCairo(cairo_status_t status)
{
    if (status != CAIRO_STATUS_SUCCESS)
        throw BuildError(std::string("Błąd zapisu PDF: ") + cairo_status_to_string(status));
}

} // namespace

std::vector<FieldSpec> planFields(const KvSurvey& survey, std::int64_t seedMs)
{
    // One generator serves the whole survey, so the uids depend on the seed and on the order of
    // questions and options; the same input gives the same uids.
    std::mt19937_64 random(static_cast<std::uint64_t>(seedMs));
    // The range is inclusive, hence size() - 1: 36 characters give positions 0 to 35.
    std::uniform_int_distribution<std::size_t> position(0, kUidAlphabet.size() - 1);
    auto uid = [&] {
        std::string text(10, ' ');
        for (char& c : text)
            c = kUidAlphabet[position(random)];
        return text;
    };
    std::vector<FieldSpec> fields;
    for (std::size_t index = 0; index < survey.questions.size(); ++index) {
        const KvQuestion& question = survey.questions[index];
        FieldSpec base;
        base.questionId = question.id;
        base.questionIndex = static_cast<int>(index);
        base.questionType = question.type;
        base.required = question.required;
        // A choice question gives one field per option, and so none without options; a text
        // question gives a single field, and any other type five, for the ratings 1 to 5.
        if (isChoice(question.type)) {
            for (std::size_t option = 0; option < question.options.size(); ++option) {
                FieldSpec field = base;
                field.uid = uid();
                field.role = FieldRole::selection;
                field.optionIndex = static_cast<int>(option);
                field.optionLabel = question.options[option].label;
                fields.push_back(std::move(field));
            }
        } else if (isText(question.type)) {
            FieldSpec field = base;
            field.uid = uid();
            field.role = FieldRole::openEnded;
            fields.push_back(std::move(field));
        } else {
            for (int value = 1; value <= 5; ++value) {
                FieldSpec field = base;
                field.uid = uid();
                field.role = FieldRole::selection;
                field.ratingValue = value;
                fields.push_back(std::move(field));
            }
        }
    }
    return fields;
}

GenerateResult generateSurveyPdf(std::chrono::system_clock::time_point now, const KaviraResources& resources,
                                 const KvSurvey& survey, const std::string& templateShortUid)
{
    // cairo 1.16 with pango 1.50 cannot lay out text on two threads at once: every PDF of the
    // process takes turns (see PdfText.h).
    const std::lock_guard lock(pdfTextLock());

    // Declared after the lock, so the fonts and all that uses them are also torn down while it is
    // held.
    const detail::PrivateFonts fonts(resources.regularFont, resources.boldFont);
    const detail::FormStyles styles;
    const CairoSurfacePtr logo = resources.logo ? detail::decodeLogo(*resources.logo) : nullptr;

    const auto seed = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::vector<FieldSpec> planned = planFields(survey, seed);
    FieldCollector collector;
    QrPayload payload;
    payload.tU = templateShortUid;
    const std::string title = stripMarkup(survey.title);

    const detail::PageDecor decor(fonts, styles, title, survey.surveyType, payload, logo.get());
    const std::vector<detail::FlowItem> content = detail::buildContent(fonts, styles, survey, planned);
    const double available = mm(layout::pageHeightMm - layout::marginTop - layout::marginBottom) - decor.footerHeight();
    const std::vector<detail::PageContent> pages = detail::paginate(content, available);
    const int pageCount = static_cast<int>(pages.size());

    GenerateResult result;
    {
        // The surface lives in its own block, so it is gone before result, whose pdf member it
        // writes into, is returned.
        CairoSurfacePtr surface(cairo_pdf_surface_create_for_stream(appendBytes, &result.pdf, mm(layout::pageWidthMm),
                                                                    mm(layout::pageHeightMm)));
        checkCairo(cairo_surface_status(surface.get()));
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "plenko");
        CairoPtr cr(cairo_create(surface.get()));
        detail::PaintContext context{cr.get(), 1, &collector};
        for (int page = 1; page <= pageCount; ++page) {
            context.pageNumber = page;
            decor.paintBackground(cr.get(), page);
            for (const detail::PlacedElement& placed : pages[static_cast<std::size_t>(page - 1)])
                placed.element->paint(context, mm(layout::marginLeft), mm(layout::marginTop) + placed.y);
            decor.paintFooter(cr.get(), page, pageCount);
            cairo_show_page(cr.get());
        }
        // The drawing status is checked while cr still exists; finishing the surface writes out
        // the rest of the PDF, so a second check has to follow it.
        checkCairo(cairo_status(cr.get()));
        cr.reset();
        cairo_surface_finish(surface.get());
        checkCairo(cairo_surface_status(surface.get()));
    }
    result.manifest = assembleManifest(collector, pageCount, planned, templateShortUid);
    result.pageCount = pageCount;
    return result;
}

} // namespace plenko
