#pragma once

// The reply of "create_linked_print_batch" as read, and its check against the request.

#include "features/printing/domain/PrintBatch.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace veskar::printing {

/// A reply of the wrong shape, or one that does not answer the request; reported as UnexpectedError.
class PrintBatchFormatException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct SurveyCopyDto
{
    QString uid;
    std::optional<int> copyIndex; ///< none when the number lies outside int
};

struct PrintBatchDto
{
    QString uid;
    QString templateShortUid;
    std::optional<int> copiesCount; ///< truncated; none when outside int
    QList<SurveyCopyDto> copies;

    /// Throws PrintBatchFormatException for a reply of another shape.
    static PrintBatchDto fromJson(const nlohmann::ordered_json& json);
    /// Checks it against the request, in the documented order, and returns the batch.
    PrintBatch toBatch(const QString& batchUid, int copies, const QString& templateShortUid) const;
};

} // namespace veskar::printing
