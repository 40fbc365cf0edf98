#include "Marks.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace markgen {
namespace {

using Points = std::vector<cv::Point2d>;

/// Ink coverage (0..1) over a region round the box; strokes combine by their darkest value.
struct Canvas
{
    cv::Rect region;
    cv::Mat coverage; // CV_32F, region sized
    Random& random;
    cv::Mat lighten; // CV_32F, how far the paper was rubbed towards white (0..1); empty for none

    void stroke(const Points& points, double width, double darkness, bool grain = false)
    {
        cv::Mat mask = cv::Mat::zeros(coverage.size(), CV_8U);
        constexpr int kShift = 3;
        std::vector<cv::Point> fixed;
        fixed.reserve(points.size());
        for (const auto& point : points)
            fixed.emplace_back(static_cast<int>(std::lround((point.x - region.x) * (1 << kShift))),
                               static_cast<int>(std::lround((point.y - region.y) * (1 << kShift))));
        const int thickness = std::max(1, static_cast<int>(std::lround(width)));
        cv::polylines(mask, fixed, false, cv::Scalar(255), thickness, cv::LINE_AA, kShift);
        add(mask, darkness, grain);
    }

    void blob(const cv::Point2d& centre, double rx, double ry, double angle, double darkness)
    {
        cv::Mat mask = cv::Mat::zeros(coverage.size(), CV_8U);
        cv::ellipse(mask,
                    cv::RotatedRect(cv::Point2f(float(centre.x - region.x), float(centre.y - region.y)),
                                    cv::Size2f(float(2 * rx), float(2 * ry)), float(angle)),
                    cv::Scalar(255), cv::FILLED, cv::LINE_AA);
        add(mask, darkness, false);
    }

    void polygon(const Points& points, double darkness)
    {
        cv::Mat mask = cv::Mat::zeros(coverage.size(), CV_8U);
        std::vector<cv::Point> fixed;
        for (const auto& point : points)
            fixed.emplace_back(int(std::lround(point.x - region.x)), int(std::lround(point.y - region.y)));
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{fixed}, cv::Scalar(255), cv::LINE_AA);
        add(mask, darkness, false);
    }

    void add(const cv::Mat& mask, double darkness, bool grain)
    {
        cv::Mat layer;
        mask.convertTo(layer, CV_32F, darkness / 255.0);
        if (grain) {
            // Graphite leaves paper showing between its grains.
            cv::Mat noise(layer.size(), CV_32F);
            cv::RNG rng(random.next());
            rng.fill(noise, cv::RNG::UNIFORM, 0.45, 1.0);
            layer = layer.mul(noise);
        }
        cv::max(coverage, layer, coverage);
    }
};

cv::Point2d centreOf(const cv::Rect2d& box)
{
    return {box.x + box.width / 2, box.y + box.height / 2};
}

/// A hand-drawn line from a to b: slightly bent, with a small tremor.
Points handLine(cv::Point2d a, cv::Point2d b, Random& random, double bend = 0.08)
{
    const cv::Point2d along = b - a;
    const double length = std::hypot(along.x, along.y);
    const cv::Point2d normal = length > 0 ? cv::Point2d(-along.y / length, along.x / length) : cv::Point2d(0, 0);
    const cv::Point2d control = (a + b) * 0.5 + normal * (random.uniform(-bend, bend) * length);
    const int samples = std::max(8, static_cast<int>(length / 3));
    const double tremor = random.uniform(0.0, 0.6);
    const double phase = random.uniform(0, 6.28);
    const double waves = random.uniform(1, 4);
    Points points;
    for (int i = 0; i <= samples; ++i) {
        const double t = double(i) / samples;
        cv::Point2d p = a * ((1 - t) * (1 - t)) + control * (2 * t * (1 - t)) + b * (t * t);
        p += normal * (tremor * std::sin(phase + t * waves * 6.28));
        points.push_back(p);
    }
    return points;
}

cv::Point2d jitter(const cv::Rect2d& box, double fraction, Random& random)
{
    return {random.uniform(-fraction, fraction) * box.width, random.uniform(-fraction, fraction) * box.height};
}

double penWidth(double scale, Random& random, double lowMm = 0.25, double highMm = 0.7)
{
    return random.uniform(lowMm, highMm) * 300 / 25.4 * scale;
}

void cross(Canvas& canvas, const cv::Rect2d& box, double low, double high, double width, double darkness, bool grain,
           bool single = false)
{
    Random& random = canvas.random;
    const cv::Point2d c = centreOf(box) + jitter(box, 0.12, random);
    const double ax = box.width / 2 * random.uniform(low, high);
    const double ay = box.height / 2 * random.uniform(low, high);
    const cv::Point2d a1 = c + cv::Point2d(-ax, -ay) + jitter(box, 0.08, random);
    const cv::Point2d b1 = c + cv::Point2d(ax, ay) + jitter(box, 0.08, random);
    const cv::Point2d a2 = c + cv::Point2d(ax, -ay) + jitter(box, 0.08, random);
    const cv::Point2d b2 = c + cv::Point2d(-ax, ay) + jitter(box, 0.08, random);
    const bool first = !single || random.chance(0.5);
    if (first)
        canvas.stroke(handLine(a1, b1, random), width, darkness * random.uniform(0.85, 1.0), grain);
    if (!single || !first)
        canvas.stroke(handLine(a2, b2, random), width, darkness * random.uniform(0.85, 1.0), grain);
}

void tick(Canvas& canvas, const cv::Rect2d& box, double width, double darkness, bool grain)
{
    Random& random = canvas.random;
    const double k = random.uniform(0.6, 1.1);
    const cv::Point2d c = centreOf(box) + jitter(box, 0.1, random);
    const cv::Point2d p0 = c + cv::Point2d(-0.45 * box.width * k, -0.05 * box.height * k) + jitter(box, 0.05, random);
    const cv::Point2d p1 = c + cv::Point2d(-0.08 * box.width * k, 0.4 * box.height * k) + jitter(box, 0.05, random);
    const cv::Point2d p2 = c + cv::Point2d(0.55 * box.width * k, -0.6 * box.height * k) + jitter(box, 0.08, random);
    Points points = handLine(p0, p1, random, 0.05);
    const Points second = handLine(p1, p2, random, 0.1);
    points.insert(points.end(), second.begin() + 1, second.end());
    canvas.stroke(points, width, darkness, grain);
}

/// Back-and-forth strokes across a rotated band; `cover` is the band size over the box size.
void zigzag(Canvas& canvas, const cv::Rect2d& box, double cover, int passes, double width, double darkness)
{
    Random& random = canvas.random;
    const cv::Point2d c = centreOf(box) + jitter(box, 0.06, random);
    const double angle = random.uniform(-0.6, 0.6) + (random.chance(0.5) ? 0 : 1.5708);
    const cv::Point2d u(std::cos(angle), std::sin(angle));
    const cv::Point2d v(-u.y, u.x);
    const double half = std::max(box.width, box.height) * cover / 2;
    Points points;
    for (int i = 0; i <= passes; ++i) {
        const double t = -half + 2 * half * i / passes;
        const double side = (i % 2 == 0 ? -1 : 1) * half * random.uniform(0.8, 1.05);
        points.push_back(c + v * t + u * side + jitter(box, 0.04, random));
    }
    // Smooth the turns a little, as a moving pen does.
    Points smooth;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Points part = handLine(points[i], points[i + 1], random, 0.05);
        smooth.insert(smooth.end(), part.begin() + (i == 0 ? 0 : 1), part.end());
    }
    canvas.stroke(smooth, width, darkness);
}

void circled(Canvas& canvas, const cv::Rect2d& box, double width, double darkness)
{
    Random& random = canvas.random;
    const cv::Point2d c = centreOf(box) + jitter(box, 0.05, random);
    const double rx = box.width * random.uniform(0.48, 0.62);
    const double ry = box.height * random.uniform(0.48, 0.62);
    const double start = random.uniform(0, 6.28);
    const double sweep = random.uniform(5.6, 7.0);
    Points points;
    const int samples = 60;
    for (int i = 0; i <= samples; ++i) {
        const double a = start + sweep * i / samples;
        const double wobble = 1 + 0.04 * std::sin(a * 3 + start);
        points.emplace_back(c.x + rx * wobble * std::cos(a), c.y + ry * wobble * std::sin(a));
    }
    canvas.stroke(points, width, darkness);
}

void dots(Canvas& canvas, const cv::Rect2d& area, int count, double lowRadius, double highRadius, double lowDark,
          double highDark)
{
    Random& random = canvas.random;
    for (int i = 0; i < count; ++i) {
        const cv::Point2d at(random.uniform(area.x, area.x + area.width), random.uniform(area.y, area.y + area.height));
        const double r = random.uniform(lowRadius, highRadius);
        canvas.blob(at, r, r * random.uniform(0.6, 1.0), random.uniform(0, 180), random.uniform(lowDark, highDark));
    }
}

/// Whether a straight line from a to b passes over one of `others` other than `box`, widened by `margin`.
bool overOthers(cv::Point2d a, cv::Point2d b, const cv::Rect2d& box, const std::vector<cv::Rect2d>* others,
                double margin)
{
    if (!others)
        return false;
    for (const cv::Rect2d& other : *others) {
        if (other == box)
            continue;
        const cv::Rect2d wide(other.x - margin, other.y - margin, other.width + 2 * margin, other.height + 2 * margin);
        for (int i = 0; i <= 16; ++i)
            if (wide.contains(a + (b - a) * (i / 16.0)))
                return true;
    }
    return false;
}

/// A stroke from outside that stops near the box: at most a little way into it. It is shortened
/// where it would reach into another box of the page, whose mark it would become, and left out
/// where even a short one would.
void neighbour(Canvas& canvas, const cv::Rect2d& box, double width, double darkness,
               const std::vector<cv::Rect2d>* others)
{
    Random& random = canvas.random;
    const int side = random.integer(0, 3);
    const double size = side < 2 ? box.height : box.width;
    const double depth = random.uniform(-0.12, 0.1) * size;
    const double along = random.uniform(0.15, 0.85);
    cv::Point2d end;
    cv::Point2d direction;
    switch (side) {
    case 0:
        end = {box.x + along * box.width, box.y + depth};
        direction = {0, -1};
        break;
    case 1:
        end = {box.x + along * box.width, box.y + box.height - depth};
        direction = {0, 1};
        break;
    case 2:
        end = {box.x + depth, box.y + along * box.height};
        direction = {-1, 0};
        break;
    default:
        end = {box.x + box.width - depth, box.y + along * box.height};
        direction = {1, 0};
        break;
    }
    const double tilt = random.uniform(-0.5, 0.5);
    const cv::Point2d d(direction.x * std::cos(tilt) - direction.y * std::sin(tilt),
                        direction.x * std::sin(tilt) + direction.y * std::cos(tilt));
    double length = size * random.uniform(0.6, 1.2);
    while (length > 0.2 * size && overOthers(end + d * length, end, box, others, width))
        length *= 0.8;
    if (overOthers(end + d * length, end, box, others, width))
        return; // the boxes are too close for a stroke between them
    canvas.stroke(handLine(end + d * length, end, random, 0.05), width, darkness);
}

/// A neighbouring box's cross or slash that overshoots towards this one: the ends of its arms
/// reach this box's ring from outside, stopping short of it, on it or just across a corner. The
/// respondent marked the neighbour, so this box stays empty. The neighbour is placed on a side where
/// the cross passes over no other box of the page (`others`), since it would be a mark in that box;
/// false when every side is taken.
bool neighbourCross(Canvas& canvas, const cv::Rect2d& box, double width, double darkness,
                    const std::vector<cv::Rect2d>* others)
{
    Random& random = canvas.random;
    const double gapShare = random.uniform(0.25, 1.0);
    const double depthShare = random.uniform(-0.15, 0.1);
    const double offsetShare = random.uniform(-0.15, 0.15);
    const bool single = random.chance(0.35);
    const bool firstArm = random.chance(0.5);
    const std::array<double, 2> slant{random.uniform(0.55, 1.0), random.uniform(0.55, 1.0)};
    const std::array<double, 2> far{random.uniform(0.6, 1.0), random.uniform(0.6, 1.0)}; // beyond the neighbour
    const cv::Point2d c = centreOf(box);

    struct Arm
    {
        cv::Point2d start, end;
    };
    // The arms drawn when the neighbour sits above, below, left or right of this box.
    const auto armsOn = [&](int side) {
        const bool vertical = side < 2;
        const double size = vertical ? box.height : box.width;
        const double across = vertical ? box.width : box.height;
        const double sign = side % 2 == 0 ? -1 : 1;
        const double gap = gapShare * size;
        // Along the axis towards this box: from the neighbour's centre to where the arms stop.
        const double reach = size / 2 + gap + depthShare * size;
        const double offset = offsetShare * across;
        const cv::Point2d centre = vertical ? cv::Point2d(c.x + offset, c.y + sign * (size + gap))
                                            : cv::Point2d(c.x + sign * (size + gap), c.y + offset);
        std::vector<Arm> arms;
        for (int arm = 0; arm < 2; ++arm) {
            if (single && (arm == 0) != firstArm)
                continue;
            const double spread = reach * std::tan(slant[arm]) * (arm == 0 ? -1 : 1);
            const cv::Point2d toward =
                vertical ? cv::Point2d(spread, -sign * reach) : cv::Point2d(-sign * reach, spread);
            arms.push_back({centre - toward * far[arm], centre + toward});
        }
        return arms;
    };
    std::vector<int> free;
    for (int side = 0; side < 4; ++side) {
        const auto arms = armsOn(side);
        if (std::none_of(arms.begin(), arms.end(),
                         [&](const Arm& arm) { return overOthers(arm.start, arm.end, box, others, 1.5 * width); }))
            free.push_back(side);
    }
    if (free.empty())
        return false;
    for (const Arm& arm : armsOn(free[std::size_t(random.integer(0, int(free.size()) - 1))]))
        canvas.stroke(handLine(arm.start, arm.end, random, 0.05), width, darkness * random.uniform(0.85, 1.0));
    return true;
}

/// A tick or a dot meant for the box that barely enters it: its vertex or part of the dot just
/// inside one edge, the rest outside.
void grazing(Canvas& canvas, const cv::Rect2d& box, double width, double darkness)
{
    Random& random = canvas.random;
    const int side = random.integer(0, 3); // top, right, bottom, left
    const double inside = random.uniform(0.06, 0.22);
    const double along = random.uniform(0.3, 0.7);
    cv::Point2d at;
    switch (side) {
    case 0:
        at = {box.x + along * box.width, box.y + inside * box.height};
        break;
    case 1:
        at = {box.x + (1 - inside) * box.width, box.y + along * box.height};
        break;
    case 2:
        at = {box.x + along * box.width, box.y + (1 - inside) * box.height};
        break;
    default:
        at = {box.x + inside * box.width, box.y + along * box.height};
        break;
    }
    if (random.chance(0.4)) {
        const double r = std::min(box.width, box.height) * random.uniform(0.18, 0.3);
        canvas.blob(at, r, r * random.uniform(0.7, 1.0), random.uniform(0, 180), darkness);
        return;
    }
    // The tick's arms point away from the box, out of the side its vertex sits at.
    const double k = random.uniform(0.7, 1.0);
    const double angle = side * CV_PI / 2;
    const auto turned = [&](double x, double y) {
        return at + cv::Point2d(x * std::cos(angle) - y * std::sin(angle), x * std::sin(angle) + y * std::cos(angle));
    };
    const double s = std::max(box.width, box.height) * k;
    Points points = handLine(turned(-0.35 * s, -0.45 * s), at, random, 0.05);
    const Points second = handLine(at, turned(0.55 * s, -1.0 * s), random, 0.1);
    points.insert(points.end(), second.begin() + 1, second.end());
    canvas.stroke(points, width, darkness);
}

} // namespace

void drawMark(cv::Mat& page, const cv::Rect2d& box, MarkKind kind, double scale, bool bitonal, Random& random,
              const PrintVariation* variation, const std::vector<cv::Rect2d>* others)
{
    if (kind == MarkKind::clean)
        return;
    if (kind == MarkKind::streak) {
        // A scanner's dirty sensor or drum: a faint straight line over the whole page.
        const int width = std::max(1, static_cast<int>(std::lround(random.uniform(1, 3) * scale)));
        const double darkness = random.uniform(0.15, bitonal ? 0.3 : 0.45);
        const bool vertical = random.chance(0.6);
        const int at = vertical ? static_cast<int>(box.x + random.uniform(0.2, 0.8) * box.width)
                                : static_cast<int>(box.y + random.uniform(0.2, 0.8) * box.height);
        const cv::Rect band = vertical ? cv::Rect(at, 0, width, page.rows) : cv::Rect(0, at, page.cols, width);
        cv::Mat roi = page(band & cv::Rect(0, 0, page.cols, page.rows));
        roi.convertTo(roi, roi.type(), 1.0 - darkness);
        return;
    }

    const double margin = std::max(box.width, box.height) * 1.3;
    const cv::Rect region =
        cv::Rect(cv::Point(int(box.x - margin), int(box.y - margin)),
                 cv::Point(int(box.x + box.width + margin) + 1, int(box.y + box.height + margin) + 1))
        & cv::Rect(0, 0, page.cols, page.rows);
    Canvas canvas{region, cv::Mat::zeros(region.size(), CV_32F), random, cv::Mat()};
    const double ink = random.uniform(0.82, 0.97);
    const double width = penWidth(scale, random);

    switch (kind) {
    case MarkKind::cross:
        cross(canvas, box, 0.45, 1.0, width, ink, false);
        break;
    case MarkKind::slash:
        cross(canvas, box, 0.45, 1.0, width, ink, false, true);
        break;
    case MarkKind::overshoot:
        cross(canvas, box, 1.15, 1.7, width, ink, false, random.chance(0.2));
        break;
    case MarkKind::tick:
        tick(canvas, box, width, ink, false);
        break;
    case MarkKind::dot:
        canvas.blob(centreOf(box) + jitter(box, 0.1, random), box.width * random.uniform(0.12, 0.3),
                    box.height * random.uniform(0.12, 0.3), random.uniform(0, 180), ink);
        break;
    case MarkKind::fill: {
        const cv::Rect2d inner(box.x + box.width * 0.12, box.y + box.height * 0.12, box.width * 0.76,
                               box.height * 0.76);
        zigzag(canvas, inner, random.uniform(0.7, 1.05), random.integer(6, 12), width * 1.3, ink);
        break;
    }
    case MarkKind::circled:
        circled(canvas, box, width, ink);
        break;
    case MarkKind::pencil: {
        // A black-and-white scan keeps only what lies well below its threshold after contrast and
        // brightness changes; lighter pencil would vanish and leave a wrong label.
        const double dark = bitonal ? random.uniform(0.9, 0.97) : random.uniform(0.3, 0.55);
        const double lead = penWidth(scale, random, 0.3, 0.6);
        if (random.chance(0.7))
            cross(canvas, box, 0.45, 1.0, lead, dark, !bitonal);
        else
            tick(canvas, box, lead, dark, !bitonal);
        break;
    }
    case MarkKind::scribble:
        if (random.chance(0.3))
            cross(canvas, box, 0.5, 1.0, width, ink, false);
        zigzag(canvas, box, random.uniform(1.0, 1.35), random.integer(7, 16), width, ink);
        break;
    case MarkKind::blackout: {
        const cv::Point2d c = centreOf(box);
        const double grow = random.uniform(1.05, 1.35);
        const double hx = box.width / 2 * grow, hy = box.height / 2 * grow;
        Points corners{c + cv::Point2d(-hx, -hy), c + cv::Point2d(hx, -hy), c + cv::Point2d(hx, hy),
                       c + cv::Point2d(-hx, hy)};
        for (auto& corner : corners)
            corner += jitter(box, 0.1, random);
        canvas.polygon(corners, random.uniform(0.85, 0.97));
        zigzag(canvas, box, grow, random.integer(8, 14), width * 1.5, ink);
        break;
    }
    case MarkKind::specks: {
        const cv::Rect2d area(box.x - box.width * 0.1, box.y - box.height * 0.1, box.width * 1.2, box.height * 1.2);
        dots(canvas, area, random.integer(1, 4), 0.6 * scale, 2.0 * scale, 0.5, 1.0);
        break;
    }
    case MarkKind::dust: {
        const cv::Rect2d area(box.x - box.width * 0.1, box.y - box.height * 0.1, box.width * 1.2, box.height * 1.2);
        dots(canvas, area, random.integer(8, 40), 0.4 * scale, 1.2 * scale, 0.15, 0.5);
        break;
    }
    case MarkKind::neighbour:
        if (!random.chance(0.4) || !neighbourCross(canvas, box, width, ink, others))
            neighbour(canvas, box, width, ink, others);
        break;
    case MarkKind::grazing:
        grazing(canvas, box, width, ink);
        break;
    case MarkKind::erased: {
        // A pencil mark rubbed out: a smear of what was there, no longer grainy, up to nearly half
        // its darkness where the eraser was lazy; graphite spread thinly over the rubbed patch, and
        // the rubbed paper (and the box's print under it) a little lighter.
        const double lead = penWidth(scale, random, 0.3, 0.6);
        const double pencilDark = random.uniform(0.3, 0.55);
        if (random.chance(0.7))
            cross(canvas, box, 0.45, 1.0, lead, pencilDark, false);
        else
            tick(canvas, box, lead, pencilDark, false);
        // Rubbing takes the graphite unevenly and drags what is left along the eraser's path, so
        // the remnant is broken into patches and smeared: an intact light line is a light mark.
        const double side = std::max(box.width, box.height);
        cv::Mat patches(canvas.coverage.size(), CV_32F);
        cv::RNG rng(random.next());
        rng.fill(patches, cv::RNG::UNIFORM, 0.0, 1.0);
        cv::GaussianBlur(patches, patches, cv::Size(0, 0), random.uniform(0.06, 0.12) * side);
        cv::normalize(patches, patches, 0.0, 1.0, cv::NORM_MINMAX);
        cv::pow(patches, random.uniform(1.0, 2.0), patches);
        canvas.coverage = canvas.coverage.mul(patches);
        const int reach = std::max(3, static_cast<int>(std::lround(random.uniform(0.15, 0.35) * side)) | 1);
        cv::Mat drag = cv::Mat::zeros(reach, reach, CV_32F);
        const double rub = random.uniform(0, CV_PI), half = reach / 2.0;
        cv::line(drag, cv::Point2d(half - half * std::cos(rub), half - half * std::sin(rub)),
                 cv::Point2d(half + half * std::cos(rub), half + half * std::sin(rub)), cv::Scalar(1.0), 1,
                 cv::LINE_AA);
        drag /= cv::sum(drag)[0];
        cv::filter2D(canvas.coverage, canvas.coverage, -1, drag);
        cv::GaussianBlur(canvas.coverage, canvas.coverage, cv::Size(0, 0), random.uniform(1.0, 2.5) * scale);
        // The darkest patch keeps 15-45 % of the mark's darkness, as a lazy eraser leaves it.
        double peak = 0;
        cv::minMaxLoc(canvas.coverage, nullptr, &peak);
        if (peak > 0)
            canvas.coverage *= pencilDark * random.uniform(0.15, 0.45) / peak;
        Canvas patch{region, cv::Mat::zeros(region.size(), CV_32F), random, cv::Mat()};
        const cv::Point2d rubbed = centreOf(box) + jitter(box, 0.1, random);
        patch.blob(rubbed, box.width * random.uniform(0.55, 0.9), box.height * random.uniform(0.45, 0.8),
                   random.uniform(-30, 30), 1.0);
        cv::GaussianBlur(patch.coverage, patch.coverage, cv::Size(0, 0), 0.15 * std::max(box.width, box.height));
        cv::max(canvas.coverage, patch.coverage * random.uniform(0.0, 0.07), canvas.coverage);
        canvas.lighten = patch.coverage * random.uniform(0.05, 0.3);
        break;
    }
    case MarkKind::clean:
    case MarkKind::streak:
        break;
    }

    // Ink over paper: the pen's own grey where it covers fully, the paper where it does not.
    double inkLevel = random.uniform(10, 45);
    cv::Scalar inkColour(inkLevel, inkLevel, inkLevel);
    const bool pen = classOf(kind) != MarkClass::empty && kind != MarkKind::pencil;
    if (variation && pen && variation->pen == PenKind::pencil && !bitonal) {
        // Graphite: light grey, the paper showing between its grains.
        cv::Mat grain(canvas.coverage.size(), CV_32F);
        cv::RNG rng(random.next());
        rng.fill(grain, cv::RNG::UNIFORM, 0.45, 1.0);
        canvas.coverage = canvas.coverage.mul(grain) * random.uniform(0.35, 0.6);
        inkLevel = random.uniform(50, 90);
        inkColour = cv::Scalar(inkLevel, inkLevel, inkLevel);
    } else if (variation && pen && variation->pen == PenKind::feltTip) {
        // A felt tip lays a broad, even line that bleeds a little into the paper.
        const int grow = std::max(1, static_cast<int>(std::lround(width * random.uniform(0.6, 1.5))));
        cv::dilate(canvas.coverage, canvas.coverage, cv::getStructuringElement(cv::MORPH_ELLIPSE, {grow, grow}));
        cv::GaussianBlur(canvas.coverage, canvas.coverage, cv::Size(0, 0), 0.6 * scale);
    }
    if (variation && variation->colour && page.channels() == 3 && kind != MarkKind::dust && kind != MarkKind::specks) {
        if (variation->blueInk && variation->pen != PenKind::pencil)
            inkColour = cv::Scalar(random.uniform(120, 175), random.uniform(35, 80), random.uniform(10, 40));
    }
    cv::Mat roi = page(region);
    std::vector<cv::Mat> channels;
    cv::split(roi, channels);
    const cv::Mat inverse = 1.0 - canvas.coverage;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        cv::Mat paper;
        channels[c].convertTo(paper, CV_32F);
        if (!canvas.lighten.empty())
            paper += (255.0 - paper).mul(canvas.lighten);
        cv::Mat result = paper.mul(inverse) + canvas.coverage * inkColour[int(c)];
        result.convertTo(channels[c], CV_8U);
    }
    if (channels.size() == 1)
        channels[0].copyTo(roi);
    else
        cv::merge(channels, roi);
}

} // namespace markgen
