#pragma once

// A template published into the local backend through the seed library (the creator's own flow).

#include "shared/templates/domain/TemplateBaseInfo.h"
#include "support/PdfFixtures.h"

#include <veskar/backend/BackendClient.h>

#include <QString>

#include <memory>

namespace veskar::printing::testing {

struct PublishedTemplate
{
    QString shortUid;
    QByteArray pdf;
    QList<templates::TemplateQrPlacement> placements;
};

/// A form of `questions` choice questions, with its stored PDF and QR placements read back.
PublishedTemplate publishTemplate(const std::shared_ptr<backend::BackendClient>& client, int questions,
                                  templates::SurveyType surveyType = templates::SurveyType::linkedPages);

} // namespace veskar::printing::testing
