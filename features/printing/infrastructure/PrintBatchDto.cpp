/*
 * Turns the JSON reply to a print batch request into a domain batch in two stages. fromJson checks
 * shape only: the required members, their types and the array of copies. toBatch then compares
 * that result with the uid, template and count that were asked for. Either stage throws
 * PrintBatchFormatException at the first mismatch, so no partial batch is returned.
 */
#include "features/printing/infrastructure/PrintBatchDto.h"

#include <QSet>

#include <cmath>
#include <limits>

namespace veskar::printing {

namespace {

using nlohmann::ordered_json;

const ordered_json& member(const ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw PrintBatchFormatException(std::string("Print batch reply lacks \"") + key + "\"");
    return *it;
}

QString text(const ordered_json& object, const char* key)
{
    const ordered_json& value = member(object, key);
    if (!value.is_string())
        throw PrintBatchFormatException(std::string("Print batch member \"") + key + "\" is not a string");
    return QString::fromStdString(value.get<std::string>());
}

// Truncated towards zero; a number beyond int is no count at all (a cast would be undefined).
std::optional<int> truncated(const ordered_json& object, const char* key)
{
    const ordered_json& value = member(object, key);
    if (!value.is_number())
        throw PrintBatchFormatException(std::string("Print batch member \"") + key + "\" is not a number");
    // Truncation comes before the range test, so 2147483647.5 still counts as the largest int,
    // while 3e9 yields none.
    const double number = std::trunc(value.get<double>());
    if (!std::isfinite(number) || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

} // namespace

PrintBatchDto PrintBatchDto::fromJson(const ordered_json& json)
{
    if (!json.is_object())
        throw PrintBatchFormatException("Print batch reply is not an object");
    PrintBatchDto dto;
    dto.uid = text(json, "uid");
    dto.templateShortUid = text(json, "template_short_uid");
    // An out-of-range count does not throw here; it stays empty and toBatch refuses it, since an
    // empty optional is unequal to any asked count.
    dto.copiesCount = truncated(json, "copies_count");
    const ordered_json& copies = member(json, "copies");
    if (!copies.is_array())
        throw PrintBatchFormatException("Print batch member \"copies\" is not an array");
    for (const ordered_json& copy : copies) {
        if (!copy.is_object())
            throw PrintBatchFormatException("Print batch copy is not an object");
        dto.copies.append({text(copy, "uid"), truncated(copy, "copy_index")});
    }
    return dto;
}

PrintBatch PrintBatchDto::toBatch(const QString& batchUid, int copiesAsked, const QString& shortUidAsked) const
{
    // Duplicate uids collapse in the set: three copies of which two share a uid give a set of 2
    // against a size of 3, which fails the check below.
    QSet<QString> uids;
    for (const SurveyCopyDto& copy : copies)
        uids.insert(copy.uid);
    if (uid != batchUid || templateShortUid != shortUidAsked || copiesCount != copiesAsked
        || copies.size() != copiesAsked || uids.size() != copies.size())
        throw PrintBatchFormatException("Print batch response does not match request");

    PrintBatch batch{uid, templateShortUid, {}};
    for (qsizetype i = 0; i < copies.size(); ++i) {
        const SurveyCopyDto& copy = copies[i];
        // Indexes must run 0, 1, 2 in array order, so a reply ordered 1, 0 fails at i = 0. An
        // empty copyIndex differs from i as well.
        if (copy.copyIndex != i || copy.uid.isEmpty())
            throw PrintBatchFormatException("Invalid or unordered survey copies");
        batch.copies.append({copy.uid, static_cast<int>(i)});
    }
    return batch;
}

} // namespace veskar::printing
