#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace veskar::templates {

/// standard: one page set per form; linkedPages: every printed copy gets its own identifier.
enum class SurveyType { standard, linkedPages };

/// "standard" / "linkedPages", as the backend column holds it.
QString surveyTypeName(SurveyType type);
std::optional<SurveyType> surveyTypeFromName(const QString& name);
/// "SurveyType.standard".
QString toString(SurveyType type);

struct TemplateBaseInfo
{
    QString templateUid;
    QString shortUid;
    QString title;
    QString description;
    QDateTime createdAt;
    int pageCount = 0;
    bool isActivate = false;
    SurveyType surveyType = SurveyType::standard;

    bool operator==(const TemplateBaseInfo&) const = default;
};

} // namespace veskar::templates
