#pragma once

// Synthetic filled-in pages the way real ones arise: a form laid out by the form generator,
// rendered like a print, filled with simulated pen marks and degraded like a scan. Everything is
// drawn from one seed, so a seed always gives the same pages.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace markgen {

/// The classifier's classes, in its output order.
enum class MarkClass { confirmed, crossedOut, empty };

/// How a box was filled in; each kind belongs to one class.
enum class MarkKind {
    cross, slash, tick, dot, fill, circled, pencil, overshoot,  // confirmed
    scribble, blackout,                                          // crossedOut
    clean, specks, dust, neighbour, streak                       // empty
};

[[nodiscard]] MarkClass classOf(MarkKind kind);
[[nodiscard]] std::string_view name(MarkClass markClass);
[[nodiscard]] std::string_view name(MarkKind kind);

/// What happened to a page between printing and the scanned file.
struct Degradation
{
    int dpi = 300;
    double rotationDeg = 0;    // small skew
    double scale = 1;          // printer or scanner scale error
    double perspective = 0;    // largest corner shift, as a fraction of the page width
    int quarterTurns = 0;      // the sheet fed turned by 90 degrees this many times clockwise
    double shadow = 0;         // strength of an uneven background, 0 for none
    double contrast = 1;
    double brightness = 0;
    double blurSigma = 0;      // in pixels at 300 dpi
    double noiseSigma = 0;     // grey levels
    int bitonalThreshold = 0;  // 0 for a grey scan
    int jpegQuality = 0;       // 0 for PNG

    [[nodiscard]] bool clean() const;
    [[nodiscard]] std::string describe() const;
};

enum class DegradeMode { clean, degraded };

/// How boxes are filled: `training` marks about half of all boxes with every kind in fair shares;
/// `survey` fills questions as respondents do (one answer per single choice, a few corrections).
enum class FillMode { training, survey };

struct TruthBox
{
    std::string label;    // field label of the page plan, "q" and the question number
    int bubbleIndex = 0;  // position among the field's bubbles in plan order
    MarkKind kind = MarkKind::clean;
};

/// One scanned page with everything needed to read it and to judge the reading.
struct SyntheticPage
{
    std::uint64_t seed = 0;     // the form's seed
    int pageNumber = 1;         // page of the form, from 1
    std::string planId;         // template short uid, "#", page number
    std::string qrText;         // what the page's QR code holds
    nlohmann::ordered_json templateJson;     // the engine's page plan template
    std::vector<std::uint8_t> referencePng;  // the page rendered at 300 dpi
    std::vector<std::uint8_t> scanBytes;     // the scan as a PNG or JPEG file
    Degradation degradation;
    std::vector<TruthBox> boxes;             // every box of the plan, in plan order
};

struct SynthOptions
{
    DegradeMode degrade = DegradeMode::degraded;
    FillMode fill = FillMode::training;
    std::filesystem::path fontsDir;  // Ubuntu-Regular.ttf and Ubuntu-Bold.ttf
};

/// All pages of one generated form. Thread-safe: shares nothing between calls.
[[nodiscard]] std::vector<SyntheticPage> makeForm(std::uint64_t seed, const SynthOptions& options);

} // namespace markgen
