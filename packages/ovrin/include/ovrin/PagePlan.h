#pragma once

#include <ovrin/Template.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ovrin {

/// The engine's fixed configuration; every plan and every engine carries this one value.
struct OmrConfig
{
    int featureBudget = 2500;          // ORB features the alignment works with, whatever a template says
    bool composeWarp = true;           // always on: nothing in this system turns it off
    bool batchClassify = true;         // always on: nothing in this system turns it off
    double bubblePaddingRatio = 0.125; // margin round a bubble before classification, per side
    int minInliers = 40;               // fewest RANSAC inliers an alignment may have

    bool operator==(const OmrConfig&) const = default;
};

/// Everything the engine needs to read one kind of page. Crosses to the worker by copy.
struct OmrPagePlan
{
    std::string id;           // engine cache key
    std::string templateJson; // the template object as JSON text
    OmrConfig config;
    std::vector<std::uint8_t> referencePng;

    /// Validates the template (its errors pass through), requires a "FeatureBasedAlignment" step
    /// (`ArgumentError` otherwise) and stores the template re-encoded as text.
    static OmrPagePlan fromParts(std::string id, std::vector<std::uint8_t> referencePng,
                                 const nlohmann::ordered_json& templateJson);

    /// Parses `templateJson` again on every call. Text that is not a JSON object fails with
    /// `FormatError` "Oczekiwano obiektu JSON".
    [[nodiscard]] Template pageTemplate() const;

    bool operator==(const OmrPagePlan&) const = default;
};

} // namespace ovrin
