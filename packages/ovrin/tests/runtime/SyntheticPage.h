#pragma once

// Synthetic form pages for the engine's tests: a reference page with enough printed texture for the
// alignment, bubbles drawn as outlined boxes, and scans of it with chosen boxes filled in.

#include <ovrin/PagePlan.h>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ovrin::test {

struct SyntheticForm
{
    int width = 1240;
    int height = 1754;
    int questions = 15; // each a row of four boxes A..D
    int boxSize = 36;
    int origin[2] = {300, 400};
    int bubblesGap = 90;
    int labelsGap = 70;
    std::string qrText; // drawn at the top left when not empty
    /// Plans also even out the paper, as every plan of the scanning feature does; the real model knows
    /// boxes only on paper at the normalised grey.
    bool normaliseBackground = false;

    nlohmann::ordered_json templateJson() const;
    cv::Mat reference() const;
    /// A full A4 page at 300 dpi with the same 60 boxes, sized as printed forms have them.
    static SyntheticForm a4();
    /// The reference with the given (question, option) boxes filled, as a scanner would see it:
    /// shifted by a few pixels and lightly blurred.
    cv::Mat scan(const std::set<std::pair<int, int>>& marks, bool shifted = true) const;
    /// Top-left corner of a box.
    cv::Point box(int question, int option) const;
    OmrPagePlan plan(const std::string& id) const;
};

std::vector<std::uint8_t> encodePng(const cv::Mat& image);

} // namespace ovrin::test
