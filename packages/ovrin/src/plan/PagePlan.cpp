/*
 * Builds a page plan from its parts and reads the template back out of it. `fromParts` parses the
 * template first and accepts it only with a `FeatureBasedAlignment` step, then stores it as text;
 * `pageTemplate` parses that text afresh on each call.
 */
#include <ovrin/PagePlan.h>

#include <ovrin/Errors.h>

#include <algorithm>

namespace ovrin {

OmrPagePlan OmrPagePlan::fromParts(std::string id, std::vector<std::uint8_t> referencePng,
                                   const nlohmann::ordered_json& templateJson)
{
    const Template parsed = Template::fromJson(templateJson);
    const bool aligned = std::any_of(parsed.preProcessors.begin(), parsed.preProcessors.end(),
                                     [](const PreProcessorSpec& spec) { return spec.name == "FeatureBasedAlignment"; });
    if (!aligned)
        throw ArgumentError(
            "Szablon (plan " + id
            + ") nie używa FeatureBasedAlignment: każda strona musi być wyrównywana do renderu wzorca.");
    return OmrPagePlan{std::move(id), templateJson.dump(), OmrConfig{}, std::move(referencePng)};
}

Template OmrPagePlan::pageTemplate() const
{
    // The worker validates the text again: a plan is checked on both sides of the process boundary.
    const auto json = nlohmann::ordered_json::parse(templateJson, nullptr, false);
    // With exceptions switched off, broken text comes back as a discarded value and gets the same
    // error as JSON that is no object.
    if (json.is_discarded() || !json.is_object())
        throw FormatError("Oczekiwano obiektu JSON");
    return Template::fromJson(json);
}

} // namespace ovrin
