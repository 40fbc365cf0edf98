/*
 * Turns a seed into labelled scans of filled-in survey forms. makeForm draws a random survey, has
 * plenko set it as a PDF with a manifest of its answer boxes, and renders the pages with pdftoppm.
 * For a page, planOf derives the engine's plan and a box list; printing, marks, smudges and scan
 * damage are then laid over the page in that order. Mark kinds, outline weights and truth labels
 * share the index of that box list. The random streams are consumed in a fixed sequence, so
 * adding, dropping or moving a draw changes what follows it for existing seeds.
 */
#include "markgen/Synth.h"

#include "Degrade.h"
#include "Marks.h"
#include "Print.h"
#include "Random.h"

#include <plenko/FormModel.h>
#include <plenko/QrPayload.h>
#include <plenko/SurveyPdf.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace markgen {

// A kind that is not listed falls through to confirmed, as grazing does, so a new kind of empty or
// withdrawn mark has to be added to the cases here or its crops get the wrong class.
MarkClass classOf(MarkKind kind)
{
    switch (kind) {
    case MarkKind::scribble:
    case MarkKind::blackout:
        return MarkClass::crossedOut;
    case MarkKind::clean:
    case MarkKind::specks:
    case MarkKind::dust:
    case MarkKind::neighbour:
    case MarkKind::streak:
    case MarkKind::erased:
        return MarkClass::empty;
    default:
        return MarkClass::confirmed;
    }
}

// The enumerator's value is the index, so the names have to stand in the order of the enum.
std::string_view name(MarkClass markClass)
{
    constexpr std::array<std::string_view, 3> names{"confirmed", "crossedOut", "empty"};
    return names[static_cast<int>(markClass)];
}

// Indexed by enumerator value like the class names; a new kind needs its name at the matching
// place and a larger array size.
std::string_view name(MarkKind kind)
{
    constexpr std::array<std::string_view, 17> names{"cross",  "slash",     "tick",     "dot",      "fill",  "circled",
                                                     "pencil", "overshoot", "scribble", "blackout", "clean", "specks",
                                                     "dust",   "neighbour", "streak",   "grazing",  "erased"};
    return names[static_cast<int>(kind)];
}

namespace {

// Resolution of the reference render and of the plan's pixel coordinates; scans at another dpi are
// related to it through a scale factor.
constexpr double kReferenceDpi = 300;

// The texts are UTF-8, so a Polish letter takes more than one byte. Words are drawn by index,
// which means that reordering or extending the table changes the forms of existing seeds.
const std::array<const char*, 40> kWords{
    "jak",         "oceniasz", "pobyt",      "w",           "szpitalu",     "opieka",    "pielęgniarek", "lekarza",
    "czystość",    "sal",      "posiłki",    "bardzo",      "dobrze",       "źle",       "średnio",      "tak",
    "nie",         "trudno",   "powiedzieć", "czy",         "poleciłbyś",   "nasz",      "oddział",      "informacja",
    "o",           "leczeniu", "czas",       "oczekiwania", "na",           "przyjęcie", "życzliwość",   "personelu",
    "rejestracja", "wizyta",   "kontrolna",  "zadowolony",  "zdecydowanie", "raczej",    "wynik",        "badania"};

// Joins between low and high words, both bounds included, drawn with repetition.
std::string phrase(Random& random, int low, int high)
{
    const int count = random.integer(low, high);
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ' ';
        text += kWords[random.integer(0, int(kWords.size()) - 1)];
    }
    // Only an ASCII first letter can be raised by byte arithmetic; a phrase that starts with "źle"
    // or "średnio" keeps its small letter instead of having its first byte damaged.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = char(text[0] - 'a' + 'A');
    return text;
}

plenko::KvSurvey randomSurvey(Random& random)
{
    plenko::KvSurvey survey;
    survey.title = phrase(random, 2, 6);
    if (random.chance(0.5))
        survey.description = phrase(random, 5, 25);
    const int questions = random.integer(3, 10);
    for (int q = 0; q < questions; ++q) {
        plenko::KvQuestion question;
        question.id = "q" + std::to_string(q);
        question.title = phrase(random, 3, 12) + "?";
        // The weights follow the order of the types array below: half the questions are radio, 22%
        // checkbox, 18% rating and 5% for each of the two text types, which bring no options.
        const int kind = random.pick(std::initializer_list<double>{0.5, 0.22, 0.18, 0.05, 0.05});
        const plenko::KvQuestionType types[] = {plenko::KvQuestionType::radio, plenko::KvQuestionType::checkbox,
                                                plenko::KvQuestionType::rating, plenko::KvQuestionType::textShort,
                                                plenko::KvQuestionType::textLong};
        question.type = types[kind];
        if (plenko::isChoice(question.type)) {
            const bool horizontal = random.chance(0.3);
            question.optionsLayout =
                horizontal ? plenko::KvOptionsLayout::horizontal : plenko::KvOptionsLayout::vertical;
            // Options side by side share one line, so there are at most five of one or two words;
            // stacked ones may be seven of up to six words.
            const int options = random.integer(2, horizontal ? 5 : 7);
            for (int o = 0; o < options; ++o)
                question.options.push_back({phrase(random, 1, horizontal ? 2 : 6), nullptr});
        }
        survey.questions.push_back(std::move(question));
    }
    return survey;
}

// Reads the file whole and throws when it cannot be opened, so a missing font ends the form before
// a PDF is made.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A private folder for one form's files, removed with the object.
class Scratch
{
public:
    Scratch()
    {
        // Forms are made on several threads and perhaps in several processes at once: the counter
        // keeps the threads' folders apart, the process id those of the processes.
        static std::atomic<int> counter{0};
        m_path = std::filesystem::temp_directory_path()
                 / ("markgen-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_path);
    }
    ~Scratch()
    {
        // The overload with an error code does not throw on a failed removal, which matters in a
        // destructor that may run while another exception is unwinding.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// One page rendered in grey by poppler, as a printer would put it on paper.
cv::Mat renderPage(const std::filesystem::path& pdf, int page, int dpi, const std::filesystem::path& folder)
{
    // With -singlefile pdftoppm writes exactly prefix.pgm, without a page number appended, so the
    // name can be predicted here. Page and dpi in the prefix keep the renders of one form apart.
    const auto prefix = folder / ("p" + std::to_string(page) + "-" + std::to_string(dpi));
    const std::string command = "pdftoppm -q -gray -singlefile -r " + std::to_string(dpi) + " -f "
                                + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf.string() + "' '"
                                + prefix.string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("pdftoppm failed: " + command);
    const auto file = prefix.string() + ".pgm";
    // imread reports failure through an empty image, not an exception, hence the check after the
    // file is removed.
    cv::Mat image = cv::imread(file, cv::IMREAD_GRAYSCALE);
    std::filesystem::remove(file);
    if (image.empty())
        throw std::runtime_error("cannot read the rendered page " + file);
    return image;
}

// Halves go away from zero, so 2.5 becomes 3 and -2.5 becomes -3, whatever the current rounding
// mode; plan coordinates depend on this rule.
long roundHalfAway(double value)
{
    return std::lround(value);
}

// One answer box, with what filling and labelling need to know of it. The label is shared by all
// boxes of a question, and bubbleIndex counts from 0 within it in the plan's order.
struct PlannedBox
{
    std::string label;
    int bubbleIndex = 0;
    plenko::KvQuestionType type = plenko::KvQuestionType::radio;
    int questionIndex = 0;
    cv::Rect2d rect; // page pixels at 300 dpi, as the plan has it
};

/// The page plan the scanning side builds from the recorded answer boxes, and the boxes in its order.
nlohmann::ordered_json planOf(const plenko::ManifestPage& page, int width, int height, std::vector<PlannedBox>& boxes)
{
    // The map walks the questions by ascending number. It holds pointers into the page's fields,
    // which stay valid because the page is not changed here. Fields with another role are left
    // out, so a page of text questions alone ends with no boxes.
    std::map<int, std::vector<const plenko::ManifestField*>> questions;
    for (const auto& field : page.fields)
        if (field.role == plenko::FieldRole::selection)
            questions[field.questionIndex].push_back(&field);

    // Pixels per millimetre, about 11.81: a 5 mm box becomes 59 pixels.
    const double px = kReferenceDpi / 25.4;
    static const std::string kValues = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The ordered JSON type keeps insertion order. Sorted keys would put q10 before q2, and the
    // blocks would no longer run parallel to the box list.
    nlohmann::ordered_json blocks = nlohmann::ordered_json::object();
    nlohmann::ordered_json columns = nlohmann::ordered_json::array();
    double sumW = 0, sumH = 0;
    int count = 0;
    for (auto& [number, fields] : questions) {
        // Reading order: top, then left, compared in whole pixels so that tiny differences in
        // millimetres do not split a row. The uid settles ties, which makes the order independent
        // of how the manifest lists the fields.
        std::sort(fields.begin(), fields.end(), [&](const auto* a, const auto* b) {
            const auto key = [&](const plenko::ManifestField* f) {
                return std::tuple(roundHalfAway(f->rectMm.top() * px), roundHalfAway(f->rectMm.left() * px), f->uid);
            };
            return key(a) < key(b);
        });
        const std::string label = "q" + std::to_string(number);
        nlohmann::ordered_json values = nlohmann::ordered_json::array();
        nlohmann::ordered_json rects = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto& r = fields[i]->rectMm;
            const double x1 = r.left() * px, y1 = r.top() * px;
            const double x2 = (r.left() + r.width()) * px, y2 = (r.top() + r.height()) * px;
            // The size comes from the unrounded edges and is at least one pixel, so that a box
            // cannot vanish.
            const long w = std::max(1L, roundHalfAway(x2 - x1));
            const long h = std::max(1L, roundHalfAway(y2 - y1));
            // Keeps the box inside the page with a pixel to spare: on a page 2480 wide, a 59 pixel
            // box starts at 2420 at the latest. The outer max wins if the box is wider than the
            // page, and gives 0.
            const long x = std::max(0L, std::min(roundHalfAway(x1), width - w - 1));
            const long y = std::max(0L, std::min(roundHalfAway(y1), height - h - 1));
            rects.push_back({x, y, w, h});
            // One character stands for one box, so a question has room for 62 boxes; the choice
            // questions drawn above have at most seven options.
            values.push_back(std::string(1, kValues[i]));
            sumW += double(w);
            sumH += double(h);
            ++count;
            // Appended in step with the rectangle written to the plan; makeForm relies on this
            // when it records the truth by index.
            boxes.push_back({label, int(i), fields[i]->questionType, number,
                             cv::Rect2d(double(x), double(y), double(w), double(h))});
        }
        blocks[label] = {{"fieldLabels", {label}}, {"bubbleValues", values}, {"innerBubbleRects", rects}};
        columns.push_back(label);
    }
    nlohmann::ordered_json plan;
    plan["pageDimensions"] = {width, height};
    // The mean box size, rounded: widths of 59, 59 and 60 give 59. Without boxes there is nothing
    // to divide by, so it falls back to 1 x 1.
    plan["bubbleDimensions"] = count ? nlohmann::ordered_json{roundHalfAway(sumW / count), roundHalfAway(sumH / count)}
                                     : nlohmann::ordered_json{1, 1};
    plan["preProcessors"] = {{{"name", "FeatureBasedAlignment"}, {"options", {{"goodMatchPercent", 0.15}}}},
                             {{"name", "NormalizeBackground"}, {"options", nlohmann::ordered_json::object()}}};
    plan["fieldBlocks"] = blocks;
    plan["outputColumns"] = columns;
    return plan;
}

// Both weight tables run parallel to the kinds. Weights are relative, not percentages: the
// training ones add up to 116, so a cross has 30/116, about 26%. In survey mode grazing has weight
// 0 and comes in only through a variation's grazingShare.
MarkKind confirmedKind(FillMode mode, Random& random)
{
    static const MarkKind kinds[] = {MarkKind::cross,  MarkKind::slash,     MarkKind::tick,
                                     MarkKind::dot,    MarkKind::fill,      MarkKind::circled,
                                     MarkKind::pencil, MarkKind::overshoot, MarkKind::grazing};
    // Training fillings show a few ticks and dots that barely enter, which respondents do leave.
    static const std::array<double, 9> survey{50, 6, 12, 5, 8, 5, 8, 6, 0};
    static const std::array<double, 9> training{30, 10, 14, 10, 10, 10, 14, 12, 6};
    return kinds[random.pick(mode == FillMode::survey ? survey : training)];
}

MarkKind crossedKind(Random& random)
{
    return random.chance(0.6) ? MarkKind::scribble : MarkKind::blackout;
}

// streakUsed belongs to the caller and lasts for one page. A second streak turns into a clean box
// without a new draw, so each call takes exactly one pick from the stream.
MarkKind emptyKind(FillMode mode, Random& random, bool& streakUsed)
{
    static const MarkKind kinds[] = {MarkKind::clean, MarkKind::specks, MarkKind::dust, MarkKind::neighbour,
                                     MarkKind::streak};
    static const std::array<double, 5> survey{80, 6, 6, 5, 3};
    static const std::array<double, 5> training{40, 15, 15, 22, 8};
    MarkKind kind = kinds[random.pick(mode == FillMode::survey ? survey : training)];
    if (kind == MarkKind::streak) {
        // One streak per page: more would cross marked boxes too often to keep the page plausible.
        if (streakUsed)
            return MarkKind::clean;
        streakUsed = true;
    }
    return kind;
}

/// Chooses how every box of the page is filled in, question by question.
std::vector<MarkKind> fillPage(const std::vector<PlannedBox>& boxes, FillMode mode, Random& random)
{
    // The result runs parallel to the boxes.
    std::vector<MarkKind> kinds(boxes.size(), MarkKind::clean);
    bool streakUsed = false;
    if (mode == FillMode::training) {
        for (auto& kind : kinds) {
            // Training treats every box on its own, 42% confirmed, 14% crossed out and 44% empty,
            // so a radio question may well carry several confirmed marks. That gives the classes a
            // useful balance that real answers would not.
            const int which = random.pick(std::initializer_list<double>{0.42, 0.14, 0.44});
            kind = which == 0   ? confirmedKind(mode, random)
                   : which == 1 ? crossedKind(random)
                                : emptyKind(mode, random, streakUsed);
        }
        return kinds;
    }
    std::size_t start = 0;
    while (start < boxes.size()) {
        // Finds the run of boxes with the same label; this needs a question's boxes to be
        // adjacent, as planOf leaves them.
        std::size_t end = start;
        while (end < boxes.size() && boxes[end].label == boxes[start].label)
            ++end;
        const int n = int(end - start);
        std::vector<int> state(n, 2); // 0 confirmed, 1 crossed out, 2 empty
        if (boxes[start].type == plenko::KvQuestionType::checkbox) {
            // Checkbox options are independent. The second chance applies only to the 65% not
            // confirmed, so about 2.6% are crossed out and 62.4% stay empty.
            for (auto& s : state)
                s = random.chance(0.35) ? 0 : random.chance(0.04) ? 1 : 2;
        } else {
            // One draw settles a single-answer question: below 0.08 it is left unanswered, from
            // 0.08 to 0.14 it has an answer and a crossed-out one beside it, and above that just
            // an answer. With r = 0.1 and five options, one is confirmed and another crossed out.
            const double r = random.uniform(0, 1);
            if (r >= 0.08) {
                state[random.integer(0, n - 1)] = 0;
                if (r < 0.14 && n > 1) {
                    int other = random.integer(0, n - 2);
                    // Only one box is confirmed and the draw ends at n - 2, so at most one step is
                    // taken and it stays in range: with n = 4 and box 2 confirmed, a draw of 2
                    // moves on to 3.
                    while (state[other] == 0)
                        ++other;
                    state[other] = 1;
                }
            }
        }
        for (int i = 0; i < n; ++i)
            kinds[start + i] = state[i] == 0   ? confirmedKind(mode, random)
                               : state[i] == 1 ? crossedKind(random)
                                               : emptyKind(mode, random, streakUsed);
        start = end;
    }
    return kinds;
}

// The bound 35 is the last of the 36 characters; index 36 would be the terminating zero.
std::string shortUid(Random& random)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string uid;
    for (int i = 0; i < 8; ++i)
        uid += kAlphabet[random.integer(0, 35)];
    return uid;
}

} // namespace

std::vector<SyntheticPage> makeForm(std::uint64_t seed, const SynthOptions& options)
{
    Random random(seed);
    const plenko::KvSurvey survey = randomSurvey(random);
    const std::string uid = shortUid(random);
    const plenko::KaviraResources resources{readFile(options.fontsDir / "Ubuntu-Regular.ttf"),
                                            readFile(options.fontsDir / "Ubuntu-Bold.ttf"), std::nullopt};
    // The time handed to the generator comes from the seed, not from the clock, so a form can be
    // repeated. The remainder keeps it within a billion milliseconds, about eleven and a half
    // days, of the fixed start.
    const auto now = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(1'765'000'000'000LL + std::int64_t(seed % 1'000'000'000)));
    const plenko::GenerateResult generated = plenko::generateSurveyPdf(now, resources, survey, uid);

    // Has to outlive the loop, as pages are rendered from the PDF in this folder; it is removed on
    // an exception too.
    Scratch scratch;
    const auto pdf = scratch.path() / "form.pdf";
    {
        // The inner scope closes the stream, so the PDF is complete on disk before pdftoppm opens
        // it.
        std::ofstream out(pdf, std::ios::binary);
        out.write(reinterpret_cast<const char*>(generated.pdf.data()), std::streamsize(generated.pdf.size()));
    }

    std::vector<SyntheticPage> pages;
    for (const auto& manifestPage : generated.manifest.pages) {
        // Page number and seed together give the stream, so the draws spent on one page do not
        // shift those of the next.
        Random pageRandom(Random::mix(seed) ^ Random::mix(std::uint64_t(manifestPage.pageNumber) * 7919));
        // The stain, side-streak and grey-copy variations have their own stream (see sampleVariation).
        Random extraRandom(Random::mix(seed + 0x5eed) ^ Random::mix(std::uint64_t(manifestPage.pageNumber) * 104729));
        const cv::Mat reference = renderPage(pdf, manifestPage.pageNumber, int(kReferenceDpi), scratch.path());
        std::vector<PlannedBox> boxes;
        nlohmann::ordered_json plan = planOf(manifestPage, reference.cols, reference.rows, boxes);
        // Pages without answer boxes have nothing to label. The result can therefore be shorter
        // than the form, and pageNumber, not the position in the vector, tells which page it is.
        if (boxes.empty())
            continue;

        SyntheticPage page;
        page.seed = seed;
        page.pageNumber = manifestPage.pageNumber;
        page.planId = uid + "#" + std::to_string(manifestPage.pageNumber);
        // The text the page's code is expected to carry, for comparison with what a reader finds.
        page.qrText = plenko::QrPayload{uid, "legacy", std::nullopt, std::nullopt}.encode(manifestPage.pageNumber);
        page.templateJson = std::move(plan);
        // Encoded before anything is drawn, so the reference is the blank form.
        cv::imencode(".png", reference, page.referencePng);
        page.family = options.family;
        // options.degrade counts only without a family; the other branch picks the degradation
        // mode itself.
        if (options.family == Family::none) {
            page.degradation = sampleDegradation(options.degrade, pageRandom);
        } else {
            // A family varies its own aspect on a clean scan; the mixed one adds all to degraded scans.
            page.degradation =
                sampleDegradation(options.family == Family::mixed ? DegradeMode::degraded : DegradeMode::clean,
                                  pageRandom);
            page.variation = sampleVariation(options.family, pageRandom, extraRandom);
            // The chance is drawn for the mixed family alone, because the condition stops early
            // for the others.
            if (options.family == Family::lowDpi || (options.family == Family::mixed && pageRandom.chance(0.2))) {
                page.degradation.dpi = pageRandom.chance(0.5) ? 150 : 200;
                // A coarse scan that is blurred as well is no longer readable by a person either.
                page.degradation.blurSigma = std::min(page.degradation.blurSigma, 0.6);
            }
            // Comes after the coarse-scan choice and overrides its dpi. It draws from the extra
            // stream, so the page's own stream stays where it was.
            if (page.variation.greyCopy) {
                // Copies are scanned fast and coarse: 150 or 200 dpi with visible sensor noise.
                page.degradation.dpi = extraRandom.chance(0.5) ? 150 : 200;
                page.degradation.blurSigma = std::min(page.degradation.blurSigma, 0.6);
                page.degradation.noiseSigma = extraRandom.uniform(5, 14);
            }
            // A black-and-white scan of a colour page or of grey paper is no scan anyone would keep:
            // a fixed threshold turns grey paper black.
            if (page.variation.colour || page.variation.paperLevel != 255)
                page.degradation.bitonalThreshold = 0;
        }
        const PrintVariation* variation = options.family == Family::none ? nullptr : &page.variation;

        const int dpi = page.degradation.dpi;
        // Another resolution is rendered afresh from the PDF instead of resized. At 300 dpi a
        // clone is needed, since the steps below draw in place.
        cv::Mat scan = dpi == int(kReferenceDpi) ? reference.clone()
                                                 : renderPage(pdf, manifestPage.pageNumber, dpi, scratch.path());
        // Taken from the real widths, which the renderer rounds to whole pixels; at 150 dpi it is
        // about 0.5.
        const double scale = scan.cols / double(reference.cols);
        // The identity, which stands when no variation moves the print.
        cv::Mat printed = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0);
        std::vector<double> outlineWeights(boxes.size(), 1.0);
        if (variation) {
            std::vector<cv::Rect2d> scaled;
            for (const auto& box : boxes)
                scaled.emplace_back(box.rect.x * scale, box.rect.y * scale, box.rect.width * scale,
                                    box.rect.height * scale);
            printed = printForm(scan, *variation, scaled, scale, pageRandom, &outlineWeights);
            if (variation->colour) {
                // Paper is never quite neutral on a colour scan.
                cv::cvtColor(scan, scan, cv::COLOR_GRAY2BGR);
                scan.convertTo(scan, CV_8UC3);
                std::vector<cv::Mat> channels;
                cv::split(scan, channels);
                // Channels are in BGR order: blue is dimmed most, green slightly and red not at
                // all, which gives a warm tint. At factors 0.9 and 0.96 white becomes about (230,
                // 245, 255). Done before the marks, so the pen's colour is not tinted.
                channels[0].convertTo(channels[0], CV_8U, pageRandom.uniform(0.9, 1.0));
                channels[1].convertTo(channels[1], CV_8U, pageRandom.uniform(0.96, 1.0));
                cv::merge(channels, scan);
            }
        }
        std::vector<MarkKind> kinds = fillPage(boxes, options.fill, pageRandom);
        if (variation) {
            // The variation's shares replace kinds already chosen: confirmed marks may become
            // grazing, clean boxes erased, while specks, dust and the like stay. A share of zero
            // takes no draw.
            for (auto& kind : kinds) {
                if (classOf(kind) == MarkClass::confirmed && variation->grazingShare > 0
                    && pageRandom.chance(variation->grazingShare))
                    kind = MarkKind::grazing;
                else if (kind == MarkKind::clean && variation->erasedShare > 0
                         && pageRandom.chance(variation->erasedShare))
                    kind = MarkKind::erased;
            }
        }
        const bool bitonal = page.degradation.bitonalThreshold > 0;
        std::vector<cv::Rect2d> onPaper;
        // Reads only one scale and the two shifts from the transform. With scan scale 0.5, print
        // scale 0.95 and a shift of 10, a box at x = 590 lands at 290.25.
        const double fs = printed.at<double>(0, 0), fx = printed.at<double>(0, 2), fy = printed.at<double>(1, 2);
        for (const auto& planned : boxes) {
            const cv::Rect2d& r = planned.rect;
            // The box where the printer put it: the respondent marks the paper, not the plan.
            onPaper.emplace_back(r.x * scale * fs + fx, r.y * scale * fs + fy, r.width * scale * fs,
                                 r.height * scale * fs);
        }
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            // The mark goes to the printed position, while the label recorded next comes from the
            // plan at the same index.
            drawMark(scan, onPaper[i], kinds[i], scale, bitonal, pageRandom, variation, &onPaper);
            page.boxes.push_back({boxes[i].label, boxes[i].bubbleIndex, kinds[i],
                                  boxes[i].type == plenko::KvQuestionType::radio, outlineWeights[i]});
        }
        // Runs after the marks, so smudges and paper tone affect the pen as well as the print; the
        // scan's own damage comes last.
        if (variation)
            afterFilling(scan, *variation, onPaper, scale, pageRandom, extraRandom);
        page.scanBytes = degradeAndEncode(scan, page.degradation, pageRandom);
        pages.push_back(std::move(page));
    }
    return pages;
}

} // namespace markgen
