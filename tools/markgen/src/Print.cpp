/*
 * Makes a drawn form page look as if it had been printed, copied, soiled and faded in varied ways.
 * sampleVariation turns a Family into a set of numbers. printForm applies the ones that change the
 * form itself and returns the transform that moved it, while afterFilling lays smudges, streaks
 * and stains on the page and sets its grey levels last. The helpers between them change the page
 * in place, mostly by multiplying it with a soft mask. Everything random comes from the two
 * passed-in streams, so the number and order of draws is part of the result.
 */
#include "Print.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

namespace markgen {

namespace {

// Indexed by the integer value of Family, so the order here must match the enum. name, parseFamily
// and variationFamilies all rely on it, and on "none" standing at index 0.
constexpr std::array<std::string_view, 16> kFamilyNames{
    "none",   "outline",  "faded",  "photocopy", "fit-to-page", "smudge", "low-dpi",     "colour",
    "pencil", "felt-tip", "erased", "grazing",   "mixed",       "stain",  "side-streak", "grey-copy"};

/// The generator's outline stroke at 300 dpi, in pixels.
constexpr double kStrokePixels = 3.0;

// Makes the dark lines round one box heavier or lighter by a minimum or maximum filter on a frame
// about the outline. A weight from 0.95 to 1.05 leaves the page as it is.
void weighOutline(cv::Mat& page, const cv::Rect2d& box, double weight, double scale)
{
    // Only the box's own outline changes: a different printer draws thin rules heavier or lighter
    // while its text stays readable (and the page's features with it).
    const int reach = static_cast<int>(std::ceil(3 * kStrokePixels * scale)) + 2;
    // At scale 1 reach is 9 + 2 = 11 pixels, so a 40-pixel box has an inside of 18. A box of 22
    // pixels or less gets no inside, and the whole area is then changed.
    const cv::Rect inner(int(box.x) + reach, int(box.y) + reach, int(box.width) - 2 * reach,
                         int(box.height) - 2 * reach);
    // Clipped to the page, because taking a region of a Mat that reaches past its edge throws.
    const cv::Rect area = cv::Rect(int(box.x) - reach, int(box.y) - reach, int(box.width) + 2 * reach + 1,
                                   int(box.height) + 2 * reach + 1)
                          & cv::Rect(0, 0, page.cols, page.rows);
    if (area.empty())
        return;
    cv::Mat roi = page(area);
    cv::Mat changed;
    if (weight > 1.05) {
        // Weight 2 at scale 1 gives 3 extra pixels and a 4x4 element, so a 3-pixel line comes out
        // about 6 wide. Weight 1.06 rounds to 0 and is raised to 1, so a heavier outline always
        // shows.
        const int extra = std::max(1, static_cast<int>(std::lround((weight - 1) * kStrokePixels * scale)));
        // Ink is dark, so erode, which takes the local minimum, thickens the lines, and dilate
        // below thins them.
        cv::erode(roi, changed, cv::getStructuringElement(cv::MORPH_ELLIPSE, {extra + 1, extra + 1}));
    } else if (weight < 0.95) {
        cv::Mat thinned;
        cv::dilate(roi, thinned, cv::getStructuringElement(cv::MORPH_RECT, {2, 2}));
        // The 2x2 dilate takes a whole pixel off a line, so it is blended in by weight: 0.9 keeps
        // 0.8 of the original, 0.5 uses the thinned picture alone.
        const double keep = std::clamp((weight - 0.5) * 2, 0.0, 1.0);
        cv::addWeighted(roi, keep, thinned, 1 - keep, 0, changed);
        // Also lightens the ink while white stays 255: at weight 0.5 black rises to about 32.
        changed.convertTo(changed, CV_8U, 1 - 0.25 * (1 - weight), 255 * 0.25 * (1 - weight));
    } else {
        return;
    }
    // Keep the inside of a large box untouched (nothing is printed there anyway).
    const cv::Rect keep = (inner & area) - area.tl();
    // keep is relative to area, as changed is. The test on inner comes first because a small box
    // gives it a negative size.
    if (inner.width > 0 && inner.height > 0 && !keep.empty())
        roi(keep).copyTo(changed(keep));
    // roi shares its pixels with page, so this copy is what alters the page.
    changed.copyTo(roi);
}

// One pass through a copier: blur, threshold, specks, then a light blur. Greys do not survive it:
// after the first blur, a pixel at or below the drawn level turns black and a lighter one white,
// so faint ink can drop out.
void photocopy(cv::Mat& page, double scale, Random& random)
{
    // The copier scans the sheet slightly blurred, thresholds it and prints it again, with a few
    // specks from its glass.
    cv::GaussianBlur(page, page, cv::Size(0, 0), random.uniform(0.5, 1.0) * scale);
    cv::threshold(page, page, random.integer(120, 175), 255, cv::THRESH_BINARY);
    // The specks have their own generator, seeded from random, so they repeat with the seed, and
    // their number does not shift later draws from the shared stream.
    cv::RNG rng(random.next());
    const int specks = random.integer(20, 200);
    for (int i = 0; i < specks; ++i)
        cv::circle(page, {rng.uniform(0, page.cols), rng.uniform(0, page.rows)},
                   std::max(1, static_cast<int>(rng.uniform(0.5, 2.0) * scale)), cv::Scalar(0), cv::FILLED);
    // The threshold leaves hard two-level edges and so do the filled specks; this softens both.
    cv::GaussianBlur(page, page, cv::Size(0, 0), 0.5 * scale);
}

// mask must be single-channel float and the size of page. With mask 1 and strength 0.3, a grey of
// 200 becomes 140. Callers pass a region of the page and count on the result landing in the page
// itself.
void darken(cv::Mat& page, const cv::Mat& mask, double strength)
{
    // Multiplies the page by (1 - strength * mask), mask in 0..1, on every channel.
    cv::Mat factor = 1.0 - mask * strength;
    // mul needs both sides to have the same number of channels, so the grey factor is repeated for
    // blue, green and red.
    if (page.channels() == 3)
        cv::cvtColor(factor, factor, cv::COLOR_GRAY2BGR);
    cv::Mat wide;
    page.convertTo(wide, factor.type());
    wide = wide.mul(factor);
    // Size and type are unchanged, so convertTo writes into the existing buffer. With another type
    // it would allocate a new one, and a caller's page region would stay undarkened.
    wide.convertTo(page, page.type());
}

// Tells whether area overlaps a box grown by 2 pixels on each side. Merely meeting that margin's
// edge gives no area and does not count.
bool touchesABox(const cv::Rect& area, const std::vector<cv::Rect2d>& boxes)
{
    for (const auto& box : boxes)
        if ((cv::Rect2d(area) & cv::Rect2d(box.x - 2, box.y - 2, box.width + 4, box.height + 4)).area() > 0)
            return true;
    return false;
}

// Builds a mask of darkening strengths, a weak disc with a stronger rim, and multiplies the page
// by it. boxes must not be empty, since one is picked by index.
void coffeeRing(cv::Mat& page, const std::vector<cv::Rect2d>& boxes, double scale, Random& random)
{
    // The foot of a cup or a dried drop: a faint tinted disc with a darker, uneven rim 1-3 mm wide.
    // Its rim runs through or beside a box; wider than the normaliser's element, it moves the local
    // paper estimate there. A stain is no mark: the boxes keep their labels.
    const double pixelsPerMm = 300 / 25.4 * scale;
    const cv::Rect2d& box = boxes[random.integer(0, int(boxes.size()) - 1)];
    const double radius = random.uniform(6, 40) * pixelsPerMm;
    const double angle = random.uniform(0, 2 * CV_PI);
    const double rimOffset = random.uniform(-0.8, 0.8) * box.width; // the rim's distance from the box centre
    const cv::Point2d boxCentre(box.x + box.width / 2, box.y + box.height / 2);
    // Sets the centre back from the box by radius + rimOffset. With angle 0, radius 200 and offset
    // 10 it lies 210 pixels to the left, and the rim passes 10 pixels left of the box centre. This
    // is exact for a full circle; the squeeze below can pull the rim in by up to 15%.
    const cv::Point2d centre = boxCentre - cv::Point2d(std::cos(angle), std::sin(angle)) * (radius + rimOffset);
    // The rim is at most 3 mm wide, so half of it reaches 1.5 mm past the radius; the rest of the
    // 4 mm is room for the blur to fade out.
    const int reach = int(radius + 4 * pixelsPerMm);
    const cv::Rect area = cv::Rect(int(centre.x) - reach, int(centre.y) - reach, 2 * reach, 2 * reach)
                          & cv::Rect(0, 0, page.cols, page.rows);
    if (area.empty())
        return;
    cv::Mat mask = cv::Mat::zeros(area.size(), CV_32F);
    // The centre may lie outside the clipped mask, even at negative coordinates; the drawing calls
    // clip the shape.
    const cv::Point local(int(centre.x) - area.x, int(centre.y) - area.y);
    const double squeeze = random.uniform(0.85, 1.0);
    const cv::Size axes(int(radius), int(radius * squeeze));
    const float tilt = float(random.uniform(0, 180));
    cv::ellipse(mask, local, axes, tilt, 0, 360, cv::Scalar(random.uniform(0.03, 0.15)), cv::FILLED, cv::LINE_AA);
    const int rim = std::max(2, int(random.uniform(1, 3) * pixelsPerMm));
    // The rim dries unevenly: its darkness changes along the circle.
    const int arcs = 12;
    const double rimDark = random.uniform(0.15, 0.4);
    // Each arc spans 30 degrees plus 2 of overlap, so no gap opens between neighbours. Arcs
    // overwrite the mask and do not add up, so the overlaps get no darker.
    for (int a = 0; a < arcs; ++a)
        cv::ellipse(mask, local, axes, tilt, a * 360.0 / arcs, (a + 1) * 360.0 / arcs + 2,
                    cv::Scalar(rimDark * random.uniform(0.4, 1.0)), rim, cv::LINE_AA);
    // Smooths the jumps in darkness between arcs as well as the edges of the rim.
    cv::GaussianBlur(mask, mask, cv::Size(0, 0), std::max(1.0, rim * random.uniform(0.15, 0.4)));
    cv::Mat pageRoi = page(area);
    // The mask already holds the final strengths, hence 1.0 here.
    darken(pageRoi, mask, 1.0);
}

// Tries up to 12 random places and draws the first that fits, so a call adds one streak at most,
// and none on a page too crowded for it. boxes must not be empty.
void streakBeside(cv::Mat& page, const std::vector<cv::Rect2d>& boxes, double scale, Random& random)
{
    // A dark line or band beside a box (a scanner lid's edge, a fold's shadow, a dirty roller), never
    // over a box: a band wider than the normaliser's element drags the local paper estimate down next
    // to the box, a thin one stays a dark line beside it.
    const double pixelsPerMm = 300 / 25.4 * scale;
    for (int attempt = 0; attempt < 12; ++attempt) {
        const cv::Rect2d& box = boxes[random.integer(0, int(boxes.size()) - 1)];
        const bool vertical = random.chance(0.5);
        const bool shadow = random.chance(0.35);
        const int width = std::max(1, int((shadow ? random.uniform(3, 10) : random.uniform(0.3, 4)) * pixelsPerMm));
        const double gap = random.uniform(0.1, 0.8) * (vertical ? box.width : box.height);
        const double length = random.uniform(3, 30) * (vertical ? box.height : box.width);
        const bool before = random.chance(0.5);
        cv::Rect band;
        if (vertical) {
            // Before the box, the width is taken off as well, so the band's near edge, not its far
            // one, lies at the gap.
            const int x = before ? int(box.x - gap) - width : int(box.x + box.width + gap);
            const int y = int(box.y + box.height / 2 - length * random.uniform(0.2, 0.8));
            band = cv::Rect(x, y, width, int(length));
        } else {
            const int y = before ? int(box.y - gap) - width : int(box.y + box.height + gap);
            const int x = int(box.x + box.width / 2 - length * random.uniform(0.2, 0.8));
            band = cv::Rect(x, y, int(length), width);
        }
        // Clipped before the test, so only the part on the page counts; a band wholly off the page
        // is empty and another place is tried.
        band &= cv::Rect(0, 0, page.cols, page.rows);
        if (band.empty() || touchesABox(band, boxes))
            continue;
        // The blur's sigma. A 60-pixel shadow gets 30 and has no firm edge, a line of the same
        // width gets 10 and keeps a solid core.
        const int soft = shadow ? width / 2 : std::max(1, width / 6);
        // Three sigmas on each side let the blur fade out before the mask ends; a tighter area
        // would show a visible edge.
        const cv::Rect area =
            cv::Rect(band.x - 3 * soft, band.y - 3 * soft, band.width + 6 * soft, band.height + 6 * soft)
            & cv::Rect(0, 0, page.cols, page.rows);
        cv::Mat mask = cv::Mat::zeros(area.size(), CV_32F);
        mask(band - area.tl()).setTo(1.0);
        cv::GaussianBlur(mask, mask, cv::Size(0, 0), soft);
        // The blur must not carry the band into a box either.
        for (const auto& b : boxes) {
            // Covers all boxes, not just the chosen one, because a long band can pass near
            // several. Clipping to area keeps the mask region valid.
            const cv::Rect inside = (cv::Rect(int(b.x) - 1, int(b.y) - 1, int(b.width) + 3, int(b.height) + 3) & area);
            if (!inside.empty())
                mask(inside - area.tl()).setTo(0.0);
        }
        cv::Mat pageRoi = page(area);
        darken(pageRoi, mask, shadow ? random.uniform(0.2, 0.5) : random.uniform(0.3, 0.75));
        return;
    }
}

} // namespace

// The index is not checked, so family must be one of the listed values. The view points at a
// string literal and stays valid.
std::string_view name(Family family)
{
    return kFamilyNames[static_cast<int>(family)];
}

// The match is exact, including case. On failure family keeps its old value, so the result must be
// checked.
bool parseFamily(std::string_view text, Family& family)
{
    for (std::size_t i = 0; i < kFamilyNames.size(); ++i) {
        if (kFamilyNames[i] == text) {
            family = static_cast<Family>(i);
            return true;
        }
    }
    return false;
}

std::vector<Family> variationFamilies()
{
    std::vector<Family> families;
    // Starts at 1 to leave out "none"; "mixed" is included.
    for (std::size_t i = 1; i < kFamilyNames.size(); ++i)
        families.push_back(static_cast<Family>(i));
    return families;
}

// True when no field asks for a change. The doubles are compared exactly, and blueInk is left out
// because describe and the sampling use it only along with colour. A new field needs its test
// here.
bool PrintVariation::none() const
{
    return outlineWeight == 1 && toner == 1 && paperLevel == 255 && inkLevel == 0 && copies == 0 && fitScale == 1
           && offsetXmm == 0 && offsetYmm == 0 && smudges == 0 && tonerStreaks == 0 && !colour
           && pen == PenKind::ballpoint && grazingShare == 0 && erasedShare == 0 && stains == 0 && sideStreaks == 0
           && !greyCopy;
}

std::string PrintVariation::describe() const
{
    // Indexed by the integer value of PenKind, so the order must follow that enum.
    static const char* pens[] = {"ballpoint", "pencil", "felt-tip"};
    std::ostringstream out;
    out << "outline=" << outlineWeight << " toner=" << toner << " paper=" << paperLevel << " ink=" << inkLevel
        << " copies=" << copies << " fit=" << fitScale << " offset=" << offsetXmm << "," << offsetYmm
        << " smudges=" << smudges << " streaks=" << tonerStreaks
        << " colour=" << (colour ? (blueInk ? "blue" : "black") : "no") << " pen=" << pens[static_cast<int>(pen)]
        << " grazing=" << grazingShare << " erased=" << erasedShare << " stains=" << stains
        << " side-streaks=" << sideStreaks << " grey-copy=" << (greyCopy ? "yes" : "no");
    return out.str();
}

// Fills in the settings of one family, or for mixed lets each effect join by its own chance.
// Reordering or adding draws changes the pages a seed gives. A family that matches no branch gets
// the defaults.
PrintVariation sampleVariation(Family family, Random& random, Random& extra)
{
    PrintVariation v;
    const bool mixed = family == Family::mixed;
    // Short-circuits: a single family spends no draw on the chance, only mixed does.
    const auto on = [&](Family f, double mixedChance) { return family == f || (mixed && random.chance(mixedChance)); };
    // The later families draw from their own stream, so the older families' pages stay as they were.
    const auto onExtra = [&](Family f, double mixedChance) {
        return family == f || (mixed && extra.chance(mixedChance));
    };
    if (on(Family::outline, 0.35)) {
        // The page's typical weight; each box varies round it.
        v.outlineWeight = random.chance(0.25) ? random.uniform(0.5, 0.9) : random.uniform(1.3, 3.0);
    }
    if (on(Family::faded, 0.3)) {
        v.toner = random.uniform(0.35, 0.9);
        if (family == Family::faded || random.chance(0.5)) {
            v.paperLevel = random.integer(170, 245);
            // Keeps ink at least 60 levels darker than paper: paper 170 caps ink at 110, paper 200
            // and up at 140.
            v.inkLevel = random.integer(40, std::min(140, v.paperLevel - 60));
        }
    }
    if (on(Family::photocopy, 0.2))
        v.copies = random.chance(0.65) ? 1 : 2;
    if (on(Family::fitToPage, 0.3)) {
        v.fitScale = random.uniform(0.94, 1.0);
        v.offsetXmm = random.uniform(-2, 2);
        v.offsetYmm = random.uniform(-2, 2);
    }
    if (on(Family::smudge, 0.3)) {
        v.smudges = random.integer(1, 4);
        v.tonerStreaks = random.integer(0, 2);
        // Only 1 smudge with 0 streaks gets here, and it is raised to two flaws in all.
        if (v.smudges + v.tonerStreaks < 2)
            v.tonerStreaks = 1;
    }
    if (on(Family::colour, 0.25)) {
        v.colour = true;
        v.blueInk = random.chance(0.6);
    }
    // One pen per page: a respondent keeps the pen in hand.
    if (family == Family::pencil || family == Family::erased || (mixed && random.chance(0.15)))
        v.pen = PenKind::pencil;
    else if (family == Family::feltTip || (mixed && random.chance(0.1)))
        v.pen = PenKind::feltTip;
    if (on(Family::erased, 0.15))
        v.erasedShare = random.uniform(0.25, 0.5);
    if (on(Family::grazing, 0.15))
        v.grazingShare = random.uniform(0.25, 0.5);
    if (onExtra(Family::stain, 0.15))
        v.stains = extra.integer(1, 4);
    if (onExtra(Family::sideStreak, 0.15))
        v.sideStreaks = extra.integer(2, 6);
    if (onExtra(Family::greyCopy, 0.1)) {
        // A copy of a copy on recycled paper: grey paper, greyish ink, sensor noise (added by the scan).
        v.greyCopy = true;
        // In a mixed page this replaces levels the faded branch may have set. Ink stays at least
        // 80 below paper: paper 170 caps it at 90.
        v.paperLevel = extra.integer(170, 230);
        v.inkLevel = extra.integer(30, std::min(110, v.paperLevel - 80));
    }
    return v;
}

// Applies fit, outline, toner and copies in that order and returns the 2x3 matrix from old to
// printed positions. boxes are in the old positions and are not changed, so a caller needing them
// on the printed page must map them. weights, when given, gets one entry per box, 1.0 where no
// weight was drawn.
cv::Mat printForm(cv::Mat& page, const PrintVariation& v, const std::vector<cv::Rect2d>& boxes, double scale,
                  Random& random, std::vector<double>* weights)
{
    if (weights)
        weights->assign(boxes.size(), 1.0);
    cv::Mat transform = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0);
    if (v.fitScale != 1 || v.offsetXmm != 0 || v.offsetYmm != 0) {
        const double pixelsPerMm = 300 / 25.4 * scale;
        const cv::Point2d centre(page.cols / 2.0, page.rows / 2.0);
        // Scales about the page centre with no rotation: for a page 2480 wide and scale 0.95, x
        // becomes 0.95x + 62, so 1240 stays put. The offsets are then added to the shift.
        transform = cv::getRotationMatrix2D(centre, 0, v.fitScale);
        transform.at<double>(0, 2) += v.offsetXmm * pixelsPerMm;
        transform.at<double>(1, 2) += v.offsetYmm * pixelsPerMm;
        cv::Mat printed;
        cv::warpAffine(page, printed, transform, page.size(), cv::INTER_AREA, cv::BORDER_CONSTANT,
                       cv::Scalar::all(255));
        // page now refers to a new buffer; another Mat that shared the old one does not see the
        // change.
        page = printed;
    }
    if (v.outlineWeight != 1) {
        // With no rotation the matrix is only a scale and a shift, so these three numbers are
        // enough to move each box to where its outline was printed.
        const double fs = transform.at<double>(0, 0), fx = transform.at<double>(0, 2), fy = transform.at<double>(1, 2);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const cv::Rect2d& r = boxes[i];
            // The clamp holds after the spread: 3.0 * 1.2 = 3.6 becomes 3.0. The stored weight is
            // the drawn one, even near 1 where weighOutline changes nothing.
            const double weight = std::clamp(v.outlineWeight * random.uniform(0.8, 1.2), 0.5, 3.0);
            if (weights)
                (*weights)[i] = weight;
            weighOutline(page, cv::Rect2d(r.x * fs + fx, r.y * fs + fy, r.width * fs, r.height * fs), weight, scale);
        }
    }
    // Lifts ink towards white and leaves white at 255: toner 0.35 turns black into about 166. It
    // comes before the copies, so their threshold acts on the faded ink.
    if (v.toner != 1)
        page.convertTo(page, CV_8U, v.toner, 255 * (1 - v.toner));
    for (int i = 0; i < v.copies; ++i)
        photocopy(page, scale, random);
    return transform;
}

// boxes are used as given, so they must be in the positions of the printed page. Smudges and toner
// streaks draw from random, stains and side streaks from extra, so turning the latter on does not
// shift the former.
void afterFilling(cv::Mat& page, const PrintVariation& v, const std::vector<cv::Rect2d>& boxes, double scale,
                  Random& random, Random& extra)
{
    if (!boxes.empty()) {
        for (int i = 0; i < v.smudges; ++i) {
            // A greasy thumb or a wiped stroke of toner: a soft grey blot over a box.
            const cv::Rect2d& box = boxes[random.integer(0, int(boxes.size()) - 1)];
            cv::Mat mask = cv::Mat::zeros(page.size(), CV_32F);
            const double size = std::max(box.width, box.height) * random.uniform(0.6, 2.5);
            const cv::Point centre(int(box.x + box.width * random.uniform(0, 1)),
                                   int(box.y + box.height * random.uniform(0, 1)));
            cv::ellipse(mask,
                        cv::RotatedRect(cv::Point2f(centre),
                                        cv::Size2f(float(size), float(size * random.uniform(0.3, 1))),
                                        float(random.uniform(0, 180))),
                        cv::Scalar(1), cv::FILLED, cv::LINE_AA);
            // The ellipse reaches at most size / 2 from its centre, so this square leaves another
            // size / 2 for the blur, at least two sigmas. Blurring only this part also spares the
            // rest of the page-sized mask.
            const cv::Rect area = cv::Rect(centre.x - int(size), centre.y - int(size), int(2 * size), int(2 * size))
                                  & cv::Rect(0, 0, page.cols, page.rows);
            cv::Mat roi = mask(area);
            cv::GaussianBlur(roi, roi, cv::Size(0, 0), size * random.uniform(0.08, 0.25));
            cv::Mat pageRoi = page(area);
            darken(pageRoi, roi, random.uniform(0.08, 0.3));
        }
        for (int i = 0; i < v.tonerStreaks; ++i) {
            // A scratched drum: a grey line down the page, through a box.
            const cv::Rect2d& box = boxes[random.integer(0, int(boxes.size()) - 1)];
            const int width = std::max(1, static_cast<int>(std::lround(random.uniform(1, 4) * scale)));
            const int at = static_cast<int>(box.x + random.uniform(0.15, 0.85) * box.width);
            // Starts at the page top or at most half a page above the box, and runs to the bottom,
            // so the streak always crosses the box's full height.
            const int top = random.chance(0.5) ? 0 : std::max(0, int(box.y - random.uniform(0, 0.5) * page.rows));
            const cv::Rect band = cv::Rect(at, top, width, page.rows - top) & cv::Rect(0, 0, page.cols, page.rows);
            cv::Mat mask(band.size(), CV_32F, cv::Scalar(1));
            cv::Mat pageRoi = page(band);
            darken(pageRoi, mask, random.uniform(0.2, 0.55));
        }
    }
    if (!boxes.empty()) {
        for (int i = 0; i < v.stains; ++i)
            coffeeRing(page, boxes, scale, extra);
        for (int i = 0; i < v.sideStreaks; ++i)
            streakBeside(page, boxes, scale, extra);
    }
    if (v.paperLevel != 255 || v.inkLevel != 0) {
        // Maps black to inkLevel and white to paperLevel: with 50 and 200, 0 becomes 50, 128 about
        // 125 and 255 becomes 200. Done last, so marks and stains are squeezed into the same range
        // as the print.
        const double a = (v.paperLevel - v.inkLevel) / 255.0;
        page.convertTo(page, page.type(), a, v.inkLevel);
    }
}

} // namespace markgen
