#pragma once

#include "plenko/FormModel.h"
#include "plenko/Manifest.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plenko {

using Bytes = std::vector<std::uint8_t>;

/// What a generation needs besides the survey: the two TrueType fonts and, optionally, the logo.
struct KaviraResources
{
    Bytes regularFont;
    Bytes boldFont;
    std::optional<Bytes> logo; ///< PNG or JPEG; none means no logo
};

struct GenerateResult
{
    Bytes pdf;
    TemplateManifest manifest;
    int pageCount = 0;
};

/// Lays the survey out as an A4 form PDF and records every answer field where it was painted.
/// `now` seeds the field uids (the same time and survey give the same uids); `templateShortUid`
/// goes into every page QR code and the manifest.
/// Throws BuildError for unreadable fonts, an undecodable logo or content that cannot be placed,
/// and StateError when the manifest checks fail. Shares nothing between calls.
[[nodiscard]] GenerateResult generateSurveyPdf(std::chrono::system_clock::time_point now,
                                               const KaviraResources& resources, const KvSurvey& survey,
                                               const std::string& templateShortUid);

/// The uids of the planned fields, 10 characters of a-z0-9 each, drawn in planning order from a
/// generator seeded with `seedMs`.
[[nodiscard]] std::vector<FieldSpec> planFields(const KvSurvey& survey, std::int64_t seedMs);

} // namespace plenko
