#pragma once

// Draft files: transfer records mirroring the JSON member for member, and the four mappings.

#include "features/creator/domain/CreationPanelState.h"
#include "features/creator/domain/DraftMappers.h"
#include "features/creator/domain/SavedDraft.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace veskar::creator {

/// A draft file that cannot be read: a missing member, a wrong JSON type or an unknown name.
class DraftFormatException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct DraftAnswerDto
{
    QString uid;
    int position = 0;
    QString text;
    std::optional<int> code;
};

struct DraftQuestionDto
{
    QString uid;
    int position = 0;
    QString text;
    QString type;
    QString answerLayout = QStringLiteral("vertical");
    QList<DraftAnswerDto> answers;
};

struct SavedDraftDto
{
    int version = 1;
    QString uid;
    QString name;
    QString updatedAt;
    QString title;
    QString description;
    QString surveyType = QStringLiteral("standard");
    QList<DraftQuestionDto> questions;

    /// Throws DraftFormatException (and nlohmann's parse error for text that is no JSON).
    static SavedDraftDto fromJson(const nlohmann::ordered_json& json);
    /// One object, members in the file's order.
    nlohmann::ordered_json toJson() const;
};

namespace SavedDraftToDtoMapper {
SavedDraftDto toDto(const SavedDraft& draft);
}
namespace SavedDraftDtoMapper {
/// Throws DraftFormatException for a name that is no value of its enumeration or an unreadable time.
SavedDraft toEntity(const SavedDraftDto& dto);
} // namespace SavedDraftDtoMapper

/// The file's text: compact JSON, UTF-8.
QByteArray encodeDraftFile(const SavedDraft& draft);
/// Throws on bad JSON or content.
SavedDraft decodeDraftFile(const QByteArray& bytes);

/// The design a draft holds, as it is handed to publishing.
std::shared_ptr<const TemplateDraft> templateDraftOf(const SavedDraft& draft);

} // namespace veskar::creator
