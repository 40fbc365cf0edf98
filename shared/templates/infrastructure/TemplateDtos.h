#pragma once

// The template rows and QR placements as the backend sends them, and their mapping to entities.

#include "shared/templates/domain/TemplateBaseInfo.h"
#include "shared/templates/domain/TemplateQrPlacement.h"

#include <QList>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <stdexcept>

namespace veskar::templates {

/// A value of another JSON type than the row needs.
class TemplateTypeException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// A value of the right type whose content is wrong ("QR page_index must be an integer").
class TemplateFormatException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TemplateQuestionPageDto
{
    double pageIndex = 0;
};

struct TemplateBaseInfoDto
{
    QString uid;
    QString shortUid;
    QString title;
    QString description;
    QDateTime createdAt;
    bool isActivate = false;
    QString surveyType;
    QList<TemplateQuestionPageDto> questions;

    /// Throws TemplateTypeException / TemplateFormatException.
    static TemplateBaseInfoDto fromJson(const nlohmann::ordered_json& row);
};

struct TemplateQrPlacementDto
{
    int pageIndex = 0;
    double pageWidthMm = 0;
    double pageHeightMm = 0;
    double leftMm = 0;
    double topMm = 0;
    double widthMm = 0;
    double heightMm = 0;

    static TemplateQrPlacementDto fromJson(const nlohmann::ordered_json& object);
    /// The seven keys in their fixed order; "page_index" an integer, the rest floating point.
    nlohmann::ordered_json toJson() const;
};

namespace TemplateBaseInfoDtoMapper {
/// pageCount = 1 + the highest page index of the questions (0 without questions); an unknown survey type
/// throws TemplateFormatException.
TemplateBaseInfo toEntity(const TemplateBaseInfoDto& dto);
} // namespace TemplateBaseInfoDtoMapper

namespace TemplateQrPlacementDtoMapper {
TemplateQrPlacement toEntity(const TemplateQrPlacementDto& dto);
}

/// The "qr_placements" column: none for null; a valid list or a failure otherwise.
std::optional<QList<TemplateQrPlacement>> parseTemplateQrPlacements(const nlohmann::ordered_json& value);

} // namespace veskar::templates
