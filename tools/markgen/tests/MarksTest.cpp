#include "Marks.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>

namespace markgen {
namespace {

/// One box's filling drawn alone on a plain page at 300 dpi, many seeds over: what every drawing
/// keeps to (the label's promise) and what some drawings show (the kind is really produced).
TEST(MarksTest, EmptyKindsKeepOutOfTheBoxAndShowWhatTheyAreFor)
{
    const cv::Rect2d box(175, 175, 50, 50);
    const auto inner = [&](double shrink) {
        return cv::Rect(int(box.x + shrink * box.width), int(box.y + shrink * box.height),
                        int(box.width * (1 - 2 * shrink)), int(box.height * (1 - 2 * shrink)));
    };
    const auto darkest = [](const cv::Mat& page, const cv::Rect& area) {
        double low = 0;
        cv::minMaxLoc(page(area & cv::Rect(0, 0, page.cols, page.rows)), &low);
        return low;
    };
    const auto lightest = [](const cv::Mat& page, const cv::Rect& area) {
        double high = 0;
        cv::minMaxLoc(page(area), nullptr, &high);
        return high;
    };
    // Outside the box beyond both corners of one side: where two arms of a neighbour's cross end.
    const auto bothCornersOfASide = [&](const cv::Mat& page) {
        const int s = int(box.width), x0 = int(box.x), y0 = int(box.y), x1 = x0 + s, y1 = y0 + s;
        const auto inked = [&](int x, int y, int w, int h) { return darkest(page, cv::Rect(x, y, w, h)) < 200; };
        const int d = s / 2, e = s / 5;
        return (inked(x0 - d, y0 - d, d + e, d - 2) && inked(x1 - e, y0 - d, d + e, d - 2))
               || (inked(x0 - d, y1 + 2, d + e, d) && inked(x1 - e, y1 + 2, d + e, d))
               || (inked(x0 - d, y0 - d, d - 2, d + e) && inked(x0 - d, y1 - e, d - 2, d + e))
               || (inked(x1 + 2, y0 - d, d, d + e) && inked(x1 + 2, y1 - e, d, d + e));
    };
    // A list of boxes one under the other, as vertical options are printed, this one in the middle.
    const std::vector<cv::Rect2d> column{box, box - cv::Point2d(0, 65), box + cv::Point2d(0, 65),
                                         box + cv::Point2d(0, 130)};
    const auto othersStayClean = [&](const cv::Mat& page) {
        for (std::size_t i = 1; i < column.size(); ++i)
            if (darkest(page, column[i]) < 250)
                return false;
        return true;
    };
    struct Case
    {
        const char* what;
        MarkKind kind;
        int paper;
        std::vector<cv::Rect2d> others;
        std::function<bool(const cv::Mat&)> always;
        std::function<bool(const cv::Mat&)> sometimes;
    };
    const Case cases[] = {
        {"a neighbour's stroke ends at the ring at most; some are the arms of its cross",
         MarkKind::neighbour,
         255,
         {},
         [&](const cv::Mat& page) { return darkest(page, inner(0.25)) >= 250; },
         bothCornersOfASide},
        {"in a column, a neighbour's strokes keep off the other boxes; its crosses come from the side",
         MarkKind::neighbour, 255, column,
         [&](const cv::Mat& page) { return darkest(page, inner(0.25)) >= 250 && othersStayClean(page); },
         bothCornersOfASide},
        {"an erased mark stays below half a pencil's darkness; some are darker than a third",
         MarkKind::erased,
         255,
         {},
         [&](const cv::Mat& page) { return darkest(page, inner(-0.5)) >= 190; },
         [&](const cv::Mat& page) { return darkest(page, inner(-0.5)) < 206; }},
        {"the eraser lightens grey paper",
         MarkKind::erased,
         200,
         {},
         [&](const cv::Mat& page) { return darkest(page, inner(-0.5)) >= 145; },
         [&](const cv::Mat& page) { return lightest(page, inner(0.1)) > 205; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int shown = 0;
        for (std::uint64_t seed = 1; seed <= 60; ++seed) {
            cv::Mat page(400, 400, CV_8UC1, cv::Scalar(c.paper));
            Random random(seed);
            drawMark(page, box, c.kind, 1.0, false, random, nullptr, c.others.empty() ? nullptr : &c.others);
            EXPECT_TRUE(c.always(page)) << "seed " << seed;
            shown += c.sometimes(page);
        }
        EXPECT_GT(shown, 0);
    }
    EXPECT_EQ(classOf(MarkKind::neighbour), MarkClass::empty) << "a mark for the neighbour does not count here";
}

/// What tells a rubbed-out mark from a light one: the eraser leaves patches and a smear, not the
/// intact line a light pencil mark keeps. Share of the inked pixels inside the box that reach 60 %
/// of the darkest one, many seeds over.
TEST(MarksTest, AnErasedMarkIsBrokenAndSmearedUnlikeALightPencilMark)
{
    const cv::Rect2d box(175, 175, 50, 50);
    const auto solidShare = [&](MarkKind kind, std::uint64_t seed) {
        cv::Mat page(400, 400, CV_8UC1, cv::Scalar(255));
        Random random(seed);
        drawMark(page, box, kind, 1.0, false, random, nullptr, nullptr);
        cv::Mat darkness;
        page(cv::Rect(180, 180, 40, 40)).convertTo(darkness, CV_32F, -1.0, 255.0);
        double peak = 0;
        cv::minMaxLoc(darkness, nullptr, &peak);
        const double inked = cv::countNonZero(darkness >= 0.25 * peak);
        return inked > 0 ? cv::countNonZero(darkness >= 0.6 * peak) / inked : 0.0;
    };
    double erased = 0, pencil = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        erased += solidShare(MarkKind::erased, seed) / 40;
        pencil += solidShare(MarkKind::pencil, seed) / 40;
    }
    EXPECT_GT(pencil, 0.55) << "a light pencil mark is an intact line";
    EXPECT_LT(erased, 0.45) << "a rubbed-out mark is patches and smear";
}

} // namespace
} // namespace markgen
