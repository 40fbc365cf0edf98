/*
 * Publishes a generated survey to the backend and reads back what was stored for it. The short uid
 * returned by the publishing step is the key for both fetches, first the PDF and then the QR
 * placements. Every step blocks, and a failed fetch throws, so the caller gets either a complete
 * template or an exception.
 */
#include "support/LinkedTemplate.h"

#include "features/printing/infrastructure/SupabasePrintingRepositories.h"
#include "shared/templates/infrastructure/SupabaseTemplateRepositories.h"

#include <seed/Seed.h>

#include <veskar/async/BlockingWait.h>

#include <stdexcept>

namespace veskar::printing::testing {

PublishedTemplate publishTemplate(const std::shared_ptr<backend::BackendClient>& client, int questions,
                                  templates::SurveyType surveyType)
{
    creator::TemplateContent content;
    content.title = QStringLiteral("**Druk** egzemplarzy");
    content.description = QStringLiteral("Każda strona ma swój kod.");
    content.surveyType = surveyType;
    // More questions make a longer form. The text is numbered from 1, and zero questions publishes
    // a form without any.
    for (int i = 0; i < questions; ++i) {
        creator::Question question;
        question.type = creator::QuestionType::multiLabelWithCode;
        question.text = QStringLiteral("%1. Jak ocenia Pan/Pani opiekę na oddziale?").arg(i + 1);
        for (const char* label : {"Bardzo dobrze", "Dobrze", "Źle", "Trudno powiedzieć"})
            question.answers.append({QString::fromUtf8(label), 0});
        content.questions.append(question);
    }
    // Published through the creator's own flow, as a user would.
    const seed::PublishedTemplate published = seed::publishTemplate(client, content);

    PublishedTemplate out;
    out.shortUid = published.shortUid;
    auto pdf = async::blockingWait(SupabaseTemplateRepository(client).fetchPdf(out.shortUid));
    if (!pdf)
        throw std::runtime_error("published template has no PDF: " + pdf.error()->technicalMessage().toStdString());
    out.pdf = *pdf;
    auto placements =
        async::blockingWait(templates::SupabaseTemplateQrPlacementRepository(client).fetchForTemplate(out.shortUid));
    // Two cases end here: the fetch failed, or it succeeded without a value. A present but empty
    // list passes.
    if (!placements || !placements->has_value())
        throw std::runtime_error("published template has no QR placements");
    out.placements = **placements;
    return out;
}

} // namespace veskar::printing::testing
