/*
 * Builds a `Template` from a page template's JSON. The input is laid over a set of defaults, then
 * read part by part, and a part that does not fit raises an exception instead of leaving a
 * half-filled result. Field blocks are read before custom labels and output columns because they
 * yield `allFields`, the list of field names against which both are checked. The page dimensions
 * have to be in the result before the blocks are read, since each block is checked against them.
 */
#include <ovrin/Template.h>

#include <ovrin/Errors.h>

#include "plan/FieldBlockBuilder.h"
#include "plan/JsonRead.h"

#include <algorithm>
#include <set>

namespace ovrin {

using plan::Json;

namespace {

const char* const kTemplate = "<template>";

// Objects present on both sides merge key by key; anything else is replaced by the template's value.
void deepMerge(Json& target, const Json& source)
{
    // Lists are replaced whole, never joined. An explicit null also overwrites a default, which is
    // why the readers below still check types after the merge.
    for (const auto& [key, value] : source.items()) {
        auto it = target.find(key);
        if (it != target.end() && it->is_object() && value.is_object())
            deepMerge(*it, value);
        else
            target[key] = value;
    }
}

// The merge works by key, so `fromJson` refuses anything but an object before calling this. Keys
// without a default, such as `fieldBlocks`, are simply added.
Json withDefaults(const Json& json)
{
    Json merged = {{"preProcessors", Json::array()},
                   {"emptyValue", ""},
                   {"customLabels", Json::object()},
                   {"outputColumns", Json::array()}};
    deepMerge(merged, json);
    return merged;
}

std::vector<PreProcessorSpec> readPreProcessors(const Json& merged)
{
    const Json* list = plan::valueOf(merged, "preProcessors");
    if (!list || !list->is_array())
        throw FormatError("Template preProcessors must be a list");
    std::vector<PreProcessorSpec> specs;
    for (const Json& element : *list) {
        const Json* name = element.is_object() ? plan::valueOf(element, "name") : nullptr;
        if (!name || !name->is_string())
            throw FormatError("Each preProcessor must be an object with a 'name', got: " + element.dump());
        PreProcessorSpec spec{name->get<std::string>(), Json::object()};
        // With no options found, the spec keeps the empty object it was built with.
        if (const Json* options = plan::valueOf(element, "options")) {
            if (!options->is_object())
                throw FormatError("preProcessor '" + spec.name + "' options must be an object");
            spec.options = *options;
        }
        specs.push_back(std::move(spec));
    }
    return specs;
}

// Takes a copy, so the caller's list keeps its own order while the error text lists names
// alphabetically.
std::vector<std::string> sorted(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

// Appends to `result.fieldBlocks` and `allFields` in the order the blocks are met.
// `result.pageDimensions` must already be set, as the bounds check reads it.
void readFieldBlocks(const Json& merged, Template& result, std::vector<std::string>& allFields)
{
    const Json* blocks = plan::valueOf(merged, "fieldBlocks");
    if (!blocks)
        throw FormatError(std::string("'") + kTemplate + "' is missing required key 'fieldBlocks'");
    if (!blocks->is_object())
        throw FormatError("Template fieldBlocks must be an object");
    // On a const object, nlohmann's `operator[]` cannot add a missing key. `emptyValue` has a
    // default but `bubbleDimensions` has none, so this relies on `fromJson` having read that pair
    // first.
    const Json& emptyValue = merged["emptyValue"];
    const Json& bubbleDimensions = merged["bubbleDimensions"];
    std::set<std::string> known;
    for (const auto& [name, object] : blocks->items()) {
        if (!object.is_object())
            throw FormatError("Field block '" + name + "' must be an object");
        FieldBlock block = plan::buildFieldBlock(name, plan::prefillBlock(object, emptyValue, bubbleDimensions));
        std::vector<std::string> overlap;
        // `known` holds the fields of earlier blocks; this block's own are added after the check,
        // or each would clash with itself. If one block has q1 and q2 and the next q2 and q3, the
        // second is refused for q2.
        for (const std::string& field : block.fieldLabels)
            if (known.count(field))
                overlap.push_back(field);
        if (!overlap.empty())
            throw FormatError("The field strings for field block '" + name
                              + "' overlap with other existing fields: " + plan::listText(overlap));
        plan::checkBlockBounds(block, result.pageDimensions);
        for (const std::string& field : block.fieldLabels) {
            // The set answers lookups; the vector keeps the order that `nonCustomLabels` later
            // inherits.
            known.insert(field);
            allFields.push_back(field);
        }
        result.fieldBlocks.push_back(std::move(block));
    }
}

void readCustomLabels(const Json& merged, Template& result, const std::vector<std::string>& allFields)
{
    const Json* labels = plan::valueOf(merged, "customLabels");
    if (!labels || !labels->is_object())
        throw FormatError("Template customLabels must be an object");
    const std::set<std::string> known(allFields.begin(), allFields.end());
    std::set<std::string> taken;
    for (const auto& [label, value] : labels->items()) {
        if (!value.is_array())
            throw FormatError("Custom label '" + label + "' must map to a list of field strings");
        std::vector<std::string> fields;
        for (const Json& field : value) {
            if (!field.is_string())
                throw TypeError("Custom label '" + label + "' holds a field that is not a string: " + field.dump());
            fields.push_back(field.get<std::string>());
        }
        // The return value is dropped: the strings are looked up and stored as the template gives
        // them, so each must equal a known field name.
        parseFields("Custom Label: " + label, fields);
        std::vector<std::string> missing;
        for (const std::string& field : fields)
            if (!known.count(field))
                missing.push_back(field);
        if (!missing.empty())
            throw FormatError("Missing field block label(s) in the given template for "
                              + plan::listText(sorted(missing)) + " from '" + label + "'");
        std::vector<std::string> overlap;
        // A field may belong to one custom label at most, so that no answer is joined into two
        // outputs.
        for (const std::string& field : fields)
            if (taken.count(field))
                overlap.push_back(field);
        if (!overlap.empty())
            throw FormatError("The field strings for custom label '" + label
                              + "' overlap with other existing custom labels: " + plan::listText(overlap));
        // Has to come before the move below, which leaves `fields` without its strings.
        taken.insert(fields.begin(), fields.end());
        result.customLabels.emplace_back(label, std::move(fields));
    }
}

void checkOutputColumns(std::vector<std::string> columns, const Template& result,
                        const std::vector<std::string>& allFields)
{
    // Without given columns, the list is made of the labels the template itself produces, so
    // `nonCustomLabels` and `customLabels` must be filled by now. The list serves this check and
    // is not stored in the result.
    if (columns.empty()) {
        columns = result.nonCustomLabels;
        for (const auto& entry : result.customLabels)
            columns.push_back(entry.first);
        columns = naturalOrder(std::move(columns));
    }
    // A field that is part of a custom label may still be named as a column by itself.
    std::set<std::string> available(allFields.begin(), allFields.end());
    for (const auto& entry : result.customLabels)
        available.insert(entry.first);
    std::vector<std::string> missing;
    for (const std::string& column : columns)
        if (!available.count(column))
            missing.push_back(column);
    if (!missing.empty())
        throw FormatError("Some columns are missing in the field blocks for the given output columns: "
                          + plan::listText(sorted(missing)));
}

} // namespace

Template Template::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        throw FormatError("Oczekiwano obiektu JSON");
    const Json merged = withDefaults(json);
    Template result;
    result.pageDimensions = plan::truncatedPair(merged, "pageDimensions", kTemplate);
    // The pair is not kept here; `readFieldBlocks` takes the raw value from `merged`.
    plan::truncatedPair(merged, "bubbleDimensions", kTemplate);
    const Json* emptyValue = plan::valueOf(merged, "emptyValue");
    if (!emptyValue || !emptyValue->is_string())
        throw FormatError("Template emptyValue must be a string");
    const auto outputColumns = parseFields("Output Columns", plan::stringList(merged, "outputColumns", kTemplate));
    result.preProcessors = readPreProcessors(merged);

    std::vector<std::string> allFields;
    readFieldBlocks(merged, result, allFields);
    readCustomLabels(merged, result, allFields);

    // What no custom label uses stays an output by itself. With fields q1, q2, q3 and a label
    // joining q1 and q2, `nonCustomLabels` becomes just q3.
    std::set<std::string> custom;
    for (const auto& entry : result.customLabels)
        custom.insert(entry.second.begin(), entry.second.end());
    for (const std::string& field : allFields)
        if (!custom.count(field))
            result.nonCustomLabels.push_back(field);

    checkOutputColumns(outputColumns, result, allFields);
    return result;
}

std::string Bubble::toString() const
{
    return "[" + std::to_string(x) + ", " + std::to_string(y) + "]";
}

} // namespace ovrin
