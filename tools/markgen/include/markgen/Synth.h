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
    cross,
    slash,
    tick,
    dot,
    fill,
    circled,
    pencil,
    overshoot, // confirmed
    scribble,
    blackout, // crossedOut
    clean,
    specks,
    dust,
    neighbour,
    streak,  // empty
    grazing, // confirmed: a tick or dot that barely enters
    erased   // empty: a pencil mark rubbed out, withdrawn
};

[[nodiscard]] MarkClass classOf(MarkKind kind);
[[nodiscard]] std::string_view name(MarkClass markClass);
[[nodiscard]] std::string_view name(MarkKind kind);

/// What happened to a page between printing and the scanned file.
struct Degradation
{
    int dpi = 300;
    double rotationDeg = 0; // small skew
    double scale = 1;       // printer or scanner scale error
    double perspective = 0; // largest corner shift, as a fraction of the page width
    int quarterTurns = 0;   // the sheet fed turned by 90 degrees this many times clockwise
    double shadow = 0;      // strength of an uneven background, 0 for none
    double contrast = 1;
    double brightness = 0;
    double blurSigma = 0;     // in pixels at 300 dpi
    double noiseSigma = 0;    // grey levels
    int bitonalThreshold = 0; // 0 for a grey scan
    int jpegQuality = 0;      // 0 for PNG

    [[nodiscard]] bool clean() const;
    [[nodiscard]] std::string describe() const;
};

enum class DegradeMode { clean, degraded };

/// How forms are really printed, copied and filled in. `none` keeps the generator's own print and
/// the pen of the degradation mode; every other family varies its own aspect on top of a clean
/// 300 dpi scan, and `mixed` draws all of them on top of the degraded scans.
enum class Family {
    none,
    outline,   // box outlines from half to three times the generator's stroke
    faded,     // faded toner, grey paper and grey ink on the scan
    photocopy, // the printed form copied once or twice before it was filled in
    fitToPage, // printed at 94-100 % and shifted
    smudge,    // smudges and toner streaks across boxes
    lowDpi,    // scanned at 150 or 200 dpi
    colour,    // colour scans of blue and black ballpoint
    pencil,    // every mark in light, grainy pencil
    feltTip,   // every mark in felt-tip
    erased,    // half-erased pencil marks among the answers
    grazing,   // ticks and dots that barely enter their box
    mixed,
    // Appended after `mixed` so that the older families keep their numbers (and their bench seeds).
    stain,      // coffee-ring stains over and beside boxes
    sideStreak, // dark streaks and shadows running beside boxes
    greyCopy    // noisy grey copies scanned at 150-200 dpi
};

[[nodiscard]] std::string_view name(Family family);
/// The family of a name as `name` gives it; false for an unknown name.
bool parseFamily(std::string_view text, Family& family);
/// Every family but `none`, in declaration order.
[[nodiscard]] std::vector<Family> variationFamilies();

/// How the pen looks.
enum class PenKind { ballpoint, pencil, feltTip };

/// What the printer, a copier and the scanner did to one page beyond `Degradation`; drawn per page
/// (the pen and the grazing and erased shares per page, the kinds per box).
struct PrintVariation
{
    double outlineWeight = 1; // printed strokes over the generator's
    double toner = 1;         // printed ink strength, 1 full
    int paperLevel = 255;     // the scan's paper and darkest ink levels
    int inkLevel = 0;
    int copies = 0;      // photocopy generations before filling in
    double fitScale = 1; // printer's fit to page
    double offsetXmm = 0, offsetYmm = 0;
    int smudges = 0;
    int tonerStreaks = 0;
    bool colour = false;
    bool blueInk = false;
    PenKind pen = PenKind::ballpoint;
    double grazingShare = 0; // of confirmed boxes
    double erasedShare = 0;  // of empty boxes
    int stains = 0;          // coffee rings
    int sideStreaks = 0;     // dark streaks or shadows beside boxes
    bool greyCopy = false;   // a noisy grey copy (the scan's dpi and noise are in `Degradation`)

    [[nodiscard]] bool none() const;
    [[nodiscard]] std::string describe() const;
};

/// How boxes are filled: `training` marks about half of all boxes with every kind in fair shares;
/// `survey` fills questions as respondents do (one answer per single choice, a few corrections).
enum class FillMode { training, survey };

struct TruthBox
{
    std::string label;   // field label of the page plan, "q" and the question number
    int bubbleIndex = 0; // position among the field's bubbles in plan order
    MarkKind kind = MarkKind::clean;
    bool ring = false;  // a round box (single choice); square otherwise
    double outline = 1; // its printed outline over the generator's stroke
};

/// One scanned page with everything needed to read it and to judge the reading.
struct SyntheticPage
{
    std::uint64_t seed = 0;                 // the form's seed
    int pageNumber = 1;                     // page of the form, from 1
    std::string planId;                     // template short uid, "#", page number
    std::string qrText;                     // what the page's QR code holds
    nlohmann::ordered_json templateJson;    // the engine's page plan template
    std::vector<std::uint8_t> referencePng; // the page rendered at 300 dpi
    std::vector<std::uint8_t> scanBytes;    // the scan as a PNG or JPEG file
    Degradation degradation;
    PrintVariation variation;
    Family family = Family::none;
    std::vector<TruthBox> boxes; // every box of the plan, in plan order
};

struct SynthOptions
{
    DegradeMode degrade = DegradeMode::degraded;
    FillMode fill = FillMode::training;
    Family family = Family::none;
    std::filesystem::path fontsDir; // Ubuntu-Regular.ttf and Ubuntu-Bold.ttf
};

/// All pages of one generated form. Thread-safe: shares nothing between calls.
[[nodiscard]] std::vector<SyntheticPage> makeForm(std::uint64_t seed, const SynthOptions& options);

/// One box of a printed page to fill in, in the page's pixels at 300 dpi.
struct BoxToFill
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    MarkKind kind = MarkKind::cross;
};

/// A printed page filled in by hand and scanned: `grey` is the page as printed (8-bit grey at 300 dpi,
/// `width` x `height`, row after row); every box gets its filling, then the page is degraded as
/// `degradation` says and encoded (PNG, or JPEG when it asks for a quality). The seed decides the strokes.
[[nodiscard]] std::vector<std::uint8_t> fillAndScan(const std::vector<std::uint8_t>& grey, int width, int height,
                                                    const std::vector<BoxToFill>& boxes, const Degradation& degradation,
                                                    std::uint64_t seed);

/// A degradation of the mode, drawn from the seed.
[[nodiscard]] Degradation drawDegradation(DegradeMode mode, std::uint64_t seed);

} // namespace markgen
