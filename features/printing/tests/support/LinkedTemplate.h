#pragma once

// A linked-pages template published into the local backend the way the creator publishes one:
// the form PDF into "TemplateFile", the template and its questions through insert_template_complete.

#include "support/PdfFixtures.h"

#include <veskar/backend/BackendClient.h>

#include <QString>

namespace veskar::printing::testing {

struct PublishedTemplate
{
    QString shortUid;
    QByteArray pdf;
    QList<templates::TemplateQrPlacement> placements;
};

/// `surveyType` is "linkedPages" or "standard"; the form has about `questions` questions.
PublishedTemplate publishTemplate(backend::BackendClient& client, const char* accountId, int questions,
                                  const char* surveyType = "linkedPages");

} // namespace veskar::printing::testing
