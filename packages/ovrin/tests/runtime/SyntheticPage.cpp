/*
 * Draws a form page, its filled-in scan and the matching plan from one set of measurements in
 * SyntheticForm. box() turns a question and an option into pixels for both the outlines and the
 * marks, and templateJson() hands the engine the same origin and gaps, so the three agree as long
 * as the fields stay unchanged between calls. scan() starts from a newly drawn reference(), which
 * the fixed random seed makes identical to the one inside plan().
 */
#include "SyntheticPage.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <qrencode.h>

#include <random>

namespace ovrin::test {
namespace {

// `at` is the corner of the code itself and the quiet zone reaches beyond it: with (40, 40) and
// modules of 6 pixels the white starts at 16. When the text cannot be encoded, the page is left as
// it was.
void drawQr(cv::Mat& page, const std::string& text, cv::Point at, int moduleSize)
{
    QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return;
    // The quiet zone: four modules of white round the code.
    const int side = code->width * moduleSize;
    cv::rectangle(page,
                  cv::Rect(at.x - 4 * moduleSize, at.y - 4 * moduleSize, side + 8 * moduleSize, side + 8 * moduleSize),
                  cv::Scalar(255), cv::FILLED);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of each byte marks a dark module; the other bits describe the
            // module's role.
            if (code->data[y * code->width + x] & 1) {
                cv::rectangle(page, cv::Rect(at.x + x * moduleSize, at.y + y * moduleSize, moduleSize, moduleSize),
                              cv::Scalar(0), cv::FILLED);
            }
        }
    }
    QRcode_free(code);
}

} // namespace

nlohmann::ordered_json SyntheticForm::templateJson() const
{
    nlohmann::ordered_json labels = nlohmann::ordered_json::array();
    // Labels count from q1, whereas box() and the marks count questions from 0.
    for (int q = 1; q <= questions; ++q)
        labels.push_back("q" + std::to_string(q));
    auto steps =
        nlohmann::ordered_json::array({{{"name", "FeatureBasedAlignment"}, {"options", {{"maxFeatures", 2500}}}}});
    if (normaliseBackground)
        steps.push_back({{"name", "NormalizeBackground"}, {"options", nlohmann::ordered_json::object()}});
    // Nested braces become an object when each item is a pair starting with a string, and an array
    // otherwise: {width, height} turns into [1240, 1754].
    return {
        {"pageDimensions", {width, height}},
        {"bubbleDimensions", {boxSize, boxSize}},
        {"preProcessors", steps},
        {"fieldBlocks",
         {{"answers",
           {{"fieldType", "QTYPE_MCQ4"},
            {"origin", {origin[0], origin[1]}},
            {"bubblesGap", bubblesGap},
            {"labelsGap", labelsGap},
            {"fieldLabels", labels}}}}},
    };
}

// The page is twice the default size but the boxes are not: they grow from 36 to 60 pixels. The
// last row ends at 900 + 14 × 140 + 60 = 2920, inside the height of 3508.
SyntheticForm SyntheticForm::a4()
{
    SyntheticForm form;
    form.width = 2480;
    form.height = 3508;
    form.boxSize = 60;
    form.origin[0] = 700;
    form.origin[1] = 900;
    form.bubblesGap = 180;
    form.labelsGap = 140;
    return form;
}

cv::Point SyntheticForm::box(int question, int option) const
{
    return {origin[0] + option * bubblesGap, origin[1] + question * labelsGap};
}

cv::Mat SyntheticForm::reference() const
{
    cv::Mat page(height, width, CV_8U, cv::Scalar(255));
    std::mt19937 random(7); // the same page every time
    // Random letters at random sizes: repeated words would give the alignment ambiguous features.
    for (int line = 0; line < 40; ++line) {
        const int y = 60 + line * (height - 120) / 40;
        int x = 40;
        while (x < width - 200) {
            std::string word;
            const int length = 3 + static_cast<int>(random() % 6);
            for (int i = 0; i < length; ++i)
                word += static_cast<char>('A' + random() % 26);
            const double scale = (0.6 + (random() % 5) * 0.1) * width / 1240.0;
            // Text stays clear of the answer area so that it never falls inside a box.
            const bool inAnswers = y > origin[1] - 40 && y < origin[1] + questions * labelsGap + 20
                                   && x > origin[0] - 200 && x < origin[0] + 4 * bubblesGap + 40;
            if (!inAnswers)
                cv::putText(page, word, {x, y}, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(0), 2 * width / 1240);
            // Skipped words advance x as well, and their random numbers are already drawn, so
            // changing the number of questions hides or shows words without altering the others.
            x += 30 + static_cast<int>(length * 20 * scale);
        }
    }
    for (int q = 0; q < questions; ++q) {
        for (int option = 0; option < 4; ++option)
            cv::rectangle(page, cv::Rect(box(q, option), cv::Size(boxSize, boxSize)), cv::Scalar(0), 2);
    }
    // Drawn after the text, so that the quiet zone wipes out any words beneath the code.
    if (!qrText.empty())
        drawQr(page, qrText, {40, 40}, 6);
    return page;
}

cv::Mat SyntheticForm::scan(const std::set<std::pair<int, int>>& marks, bool shifted) const
{
    cv::Mat page = reference();
    for (const auto& [question, option] : marks) {
        const cv::Point corner = box(question, option);
        // The mark stays 5 pixels inside the box and leaves its outline visible: a box of 36 gets
        // a mark of 26.
        cv::rectangle(page, cv::Rect(corner + cv::Point(5, 5), cv::Size(boxSize - 10, boxSize - 10)), cv::Scalar(20),
                      cv::FILLED);
    }
    if (!shifted)
        return page;
    // Moves the page 7 pixels right and 5 up, so a corner at (390, 400) lands at (397, 395). The
    // strips uncovered at the left and bottom become white.
    const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, 7, 0, 1, -5);
    cv::Mat scanned;
    cv::warpAffine(page, scanned, move, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    cv::GaussianBlur(scanned, scanned, {3, 3}, 0.8);
    return scanned;
}

OmrPagePlan SyntheticForm::plan(const std::string& id) const
{
    return OmrPagePlan::fromParts(id, encodePng(reference()), templateJson());
}

std::vector<std::uint8_t> encodePng(const cv::Mat& image)
{
    std::vector<std::uint8_t> bytes;
    cv::imencode(".png", image, bytes);
    return bytes;
}

} // namespace ovrin::test
