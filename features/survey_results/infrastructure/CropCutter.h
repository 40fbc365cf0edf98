#pragma once

// Cuts one open answer out of a stored page image: decode, clamp the box to the page, copy the
// covering whole-pixel rectangle, encode PNG. Pure; runs on a worker thread.

#include "features/survey_results/domain/OpenAnswers.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace veskar::results {

struct CropResult
{
    QByteArray bytes;
    int width = 0;
    int height = 0;
};

/// The crop, or the failure message ("Failed to decode image", "Invalid bounding box ...").
std::variant<CropResult, QString> cutCrop(const QByteArray& pageBytes, const BoundingBox& box);

/// Width and height of an encoded image, or none when it does not decode.
std::optional<std::pair<int, int>> decodedSize(const QByteArray& bytes);

} // namespace veskar::results
