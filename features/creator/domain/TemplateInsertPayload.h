/*
 * Plain value records nested as payload, question and answer, with the PDF bytes and QR placements
 * beside them; equality is defaulted at each level, so comparing two payloads goes down to the
 * single coordinates.
 */
#pragma once

// What a publish hands to the backend, built once by CreateTemplate.

#include "features/creator/domain/QuestionKinds.h"
#include "shared/templates/domain/TemplateBaseInfo.h"
#include "shared/templates/domain/TemplateQrPlacement.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace veskar::creator {

struct TemplateInsertAnswer
{
    QString content;
    double value = 0;
    // Equality compares these doubles exactly, without a tolerance.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    bool operator==(const TemplateInsertAnswer&) const = default;
};

struct TemplateInsertQuestion
{
    QString content;
    std::int64_t pageIndex = 0;
    std::int64_t questionNumber = 0;
    QuestionType type = QuestionType::open;
    QList<TemplateInsertAnswer> answers;

    bool operator==(const TemplateInsertQuestion&) const = default;
};

struct TemplateInsertPayload
{
    QString title;
    QString description;
    templates::SurveyType surveyType = templates::SurveyType::standard;
    QByteArray pdf;
    QList<TemplateInsertQuestion> questions;
    QList<templates::TemplateQrPlacement> qrPlacements;

    // Compares the PDF byte for byte and the lists in order: the same questions in another order
    // are a different payload.
    bool operator==(const TemplateInsertPayload&) const = default;
};

} // namespace veskar::creator
