/*
 * Turns backend JSON into template entities in two steps: fromJson checks the JSON types and fills
 * a DTO, then a mapper builds the entity and applies rules such as known survey types and the page
 * count. Wrong types raise TemplateTypeException and wrong content raises TemplateFormatException.
 * The placement column goes through the same two steps for each element and is then checked as a
 * whole list, so callers get a complete valid list, none, or an exception.
 */
#include "shared/templates/infrastructure/TemplateDtos.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veskar::templates {

using nlohmann::ordered_json;

namespace {

// Treats a missing key like an explicit null, so the callers' type checks cover both cases.
const ordered_json& field(const ordered_json& object, const char* key)
{
    // Static because the function returns a reference, which must stay valid after the call.
    static const ordered_json null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

QString textAt(const ordered_json& object, const char* key)
{
    const auto& value = field(object, key);
    if (!value.is_string())
        throw TemplateTypeException(std::string("Template.") + key + " is not a text");
    return QString::fromStdString(value.get<std::string>());
}

// Accepts JSON integers and reals alike, so 210 and 210.0 read the same; a number inside a string
// is refused.
double numberAt(const ordered_json& object, const char* key)
{
    const auto& value = field(object, key);
    if (!value.is_number())
        throw TemplateTypeException(std::string("QR ") + key + " is not a number");
    return value.get<double>();
}

// The backend sends microseconds ("…:05.123456+00:00"); Qt reads at most milliseconds.
QDateTime parseIsoDateTime(QString text)
{
    // Keeps the first three fraction digits and drops the rest without rounding: ".123456" becomes
    // ".123". A time with no more than three fraction digits stays as it is.
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
    text.replace(fraction, QStringLiteral("\\1"));
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

} // namespace

TemplateBaseInfoDto TemplateBaseInfoDto::fromJson(const ordered_json& row)
{
    if (!row.is_object())
        throw TemplateTypeException("a template row is not an object");
    TemplateBaseInfoDto dto;
    dto.uid = textAt(row, "uid");
    dto.shortUid = textAt(row, "short_uid");
    dto.title = textAt(row, "title");
    dto.description = textAt(row, "description");
    // Kept as text here; an unknown name is only rejected later, by the mapper.
    dto.surveyType = textAt(row, "survey_type");
    const auto& active = field(row, "is_activate");
    if (!active.is_boolean())
        throw TemplateTypeException("Template.is_activate is not a boolean");
    dto.isActivate = active.get<bool>();
    dto.createdAt = parseIsoDateTime(textAt(row, "created_at"));
    // Unreadable text gives an invalid QDateTime and no exception, so it has to be tested here.
    if (!dto.createdAt.isValid())
        throw TemplateFormatException("Template.created_at is not an ISO-8601 date-time");
    // Anything but an array, including a missing key, counts as no questions and leads to a page
    // count of 0.
    const auto& questions = field(row, "Question");
    if (questions.is_array()) {
        for (const auto& question : questions) {
            if (!question.is_object())
                throw TemplateTypeException("a Question row is not an object");
            dto.questions.append(TemplateQuestionPageDto{numberAt(question, "page_index")});
        }
    }
    return dto;
}

TemplateQrPlacementDto TemplateQrPlacementDto::fromJson(const ordered_json& object)
{
    const double index = numberAt(object, "page_index");
    // Whole reals such as 1.0 pass and 1.5 fails. The finite test is needed because trunc leaves
    // infinity unchanged.
    if (!std::isfinite(index) || index != std::trunc(index))
        throw TemplateFormatException("QR page_index must be an integer");
    TemplateQrPlacementDto dto;
    // An integer beyond int's range is no page of any template; saturating keeps it invalid (a negative
    // index, or one that matches no list position) where a plain cast would be undefined.
    dto.pageIndex = static_cast<int>(std::clamp(index, double(std::numeric_limits<int>::min()),
                                                double(std::numeric_limits<int>::max())));
    dto.pageWidthMm = numberAt(object, "page_width_mm");
    dto.pageHeightMm = numberAt(object, "page_height_mm");
    dto.leftMm = numberAt(object, "left_mm");
    dto.topMm = numberAt(object, "top_mm");
    dto.widthMm = numberAt(object, "width_mm");
    dto.heightMm = numberAt(object, "height_mm");
    return dto;
}

ordered_json TemplateQrPlacementDto::toJson() const
{
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the output.
    ordered_json json = ordered_json::object();
    json["page_index"] = pageIndex;
    json["page_width_mm"] = pageWidthMm;
    json["page_height_mm"] = pageHeightMm;
    json["left_mm"] = leftMm;
    json["top_mm"] = topMm;
    json["width_mm"] = widthMm;
    json["height_mm"] = heightMm;
    return json;
}

TemplateBaseInfo TemplateBaseInfoDtoMapper::toEntity(const TemplateBaseInfoDto& dto)
{
    const auto type = surveyTypeFromName(dto.surveyType);
    if (!type)
        throw TemplateFormatException("unknown survey type " + dto.surveyType.toStdString());
    // Starting at -1 makes a template without questions come out as 0 pages. Indexes 0 and 2 give
    // 3 pages, although page 1 has no question, and 1.9 is cut to 1 and gives 2.
    int highest = -1;
    for (const auto& question : dto.questions)
        highest = std::max(highest, static_cast<int>(std::trunc(question.pageIndex)));
    return TemplateBaseInfo{dto.uid,       dto.shortUid, dto.title,      dto.description,
                            dto.createdAt, highest + 1,  dto.isActivate, *type};
}

TemplateQrPlacement TemplateQrPlacementDtoMapper::toEntity(const TemplateQrPlacementDto& dto)
{
    return TemplateQrPlacement{dto.pageIndex, dto.pageWidthMm, dto.pageHeightMm, dto.leftMm,
                               dto.topMm,     dto.widthMm,     dto.heightMm};
}

std::optional<QList<TemplateQrPlacement>> parseTemplateQrPlacements(const ordered_json& value)
{
    // Only null means "no placements"; an empty array goes on to the list check and fails there.
    if (value.is_null())
        return std::nullopt;
    if (!value.is_array())
        throw TemplateFormatException("Template.qr_placements must be an array");
    QList<TemplateQrPlacement> placements;
    for (const auto& element : value) {
        if (!element.is_object())
            throw TemplateTypeException("a QR placement is not an object");
        placements.append(TemplateQrPlacementDtoMapper::toEntity(TemplateQrPlacementDto::fromJson(element)));
    }
    // No page count is passed, so this checks the order and geometry of the list but not whether
    // it covers every page of the template.
    if (!areTemplateQrPlacementsValid(placements))
        throw TemplateFormatException("Invalid Template.qr_placements geometry");
    return placements;
}

} // namespace veskar::templates
