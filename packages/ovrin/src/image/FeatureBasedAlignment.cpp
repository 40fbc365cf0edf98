/*
 * Finds the transform that lays a scan over the reference page and refuses scans for which no
 * believable one exists. The constructor computes the reference's ORB features once; each scan is
 * then normalised, its features are matched to them, the closest matches are fitted with RANSAC,
 * and a narrow homography fit is widened with further matches. Checks on counts, spread and
 * geometry follow in that order, each throwing AlignmentException with its own kind or message.
 * Transforms map scan points to reference points, and the last report is set only when a scan
 * passes all checks.
 */
#include "image/FeatureBasedAlignment.h"

#include <ovrin/Errors.h>

#include "image/ImageOps.h"
#include "image/OrbByLevels.h"
#include "image/PageWarp.h"
#include "plan/JsonRead.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ovrin {

namespace {

using Json = nlohmann::ordered_json;

// Options that are not an object count as having no keys, so the callers' fallbacks apply.
const Json* option(const Json& options, const char* key)
{
    return options.is_object() ? plan::valueOf(options, key) : nullptr;
}

// A missing option takes the fallback, but one of the wrong type throws instead of being ignored.
double numberOption(const Json& options, const char* key, double fallback)
{
    const Json* value = option(options, key);
    if (!value)
        return fallback;
    if (!value->is_number())
        throw ArgumentError(std::string("FeatureBasedAlignment option '") + key
                            + "' must be a number, got: " + value->dump());
    return value->get<double>();
}

bool boolOption(const Json& options, const char* key, bool fallback)
{
    const Json* value = option(options, key);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        throw ArgumentError(std::string("FeatureBasedAlignment option '") + key
                            + "' must be true or false, got: " + value->dump());
    return value->get<bool>();
}

/// The reference-side points of the matches RANSAC kept.
std::vector<cv::Point2f> inliersOf(const std::vector<cv::Point2f>& destination, const cv::Mat& mask)
{
    std::vector<cv::Point2f> points;
    for (std::size_t i = 0; i < destination.size(); ++i)
        if (mask.at<std::uint8_t>(int(i)))
            points.push_back(destination[i]);
    return points;
}

} // namespace

FeatureBasedAlignment::FeatureBasedAlignment(const nlohmann::ordered_json& options,
                                             std::span<const std::uint8_t> referenceBytes, int width, int height)
    : m_maxFeatures(plan::truncateToInt(numberOption(options, "maxFeatures", 500)))
    , m_goodMatchFraction(numberOption(options, "goodMatchPercent", 0.15))
    , m_affine(boolOption(options, "2d", false))
{
    cv::Mat decoded;
    if (!referenceBytes.empty()) {
        // Wraps the caller's bytes as a one-row matrix without copying; imdecode only reads them,
        // which is why the const_cast is acceptable.
        const cv::Mat buffer(1, static_cast<int>(referenceBytes.size()), CV_8UC1,
                             const_cast<std::uint8_t*>(referenceBytes.data()));
        decoded = cv::imdecode(buffer, cv::IMREAD_GRAYSCALE);
    }
    if (decoded.empty())
        throw ArgumentError("referenceBytes could not be decoded as an image.");
    // Keypoints are detected after resizing, so the fitted transform leads straight into width x
    // height page coordinates.
    m_referenceImage = resizeTo(decoded, width, height);
    decoded.release();

    // The same settings are used for each scan later; descriptors of the two sides are comparable
    // only while they match.
    m_orb = OrbSettings{m_maxFeatures, 1.2f, 8, 31, 31, 20};
    detectOrbByLevels(m_referenceImage, *m_orb, m_referenceKeypoints, m_referenceDescriptors);
    std::vector<cv::Point2f> points;
    cv::KeyPoint::convert(m_referenceKeypoints, points);
    // The hull area is the yardstick for the inlier spread check, the bounding box the one for
    // deciding whether a fit is too narrow.
    m_referenceHullArea = hullArea(points);
    m_referenceBounds = points.empty() ? cv::Rect() : cv::boundingRect(points);
}

TransformEstimate FeatureBasedAlignment::estimateTransform(const cv::Mat& scan)
{
    // cv::Mat releases the normalised copy on every path, the throwing ones included.
    const cv::Mat normalized = minMaxNormalize(scan);
    return estimateNormalized(normalized);
}

cv::Mat FeatureBasedAlignment::apply(const cv::Mat& scan)
{
    // The normalised copy is both measured and warped, so the output carries the stretched
    // contrast, not the scan's own grey levels.
    const cv::Mat normalized = minMaxNormalize(scan);
    const TransformEstimate estimate = estimateNormalized(normalized);
    cv::Mat warped;
    const cv::Size size(m_referenceImage.cols, m_referenceImage.rows);
    if (estimate.isAffine)
        cv::warpAffine(normalized, warped, estimate.matrix, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    else
        warped = warpPerspectiveLinear(normalized, estimate.matrix, size);
    return warped;
}

// `destination`, `fitted` and `mask` are updated in place and belong together: the mask's rows
// index `destination`. The scan-side points are not handed back, as the caller reads only the
// reference side afterwards.
void FeatureBasedAlignment::widenNarrowFit(const std::vector<cv::KeyPoint>& keypoints,
                                           const std::vector<cv::DMatch>& matches,
                                           std::vector<cv::Point2f>& destination, cv::Mat& fitted, cv::Mat& mask) const
{
    // A faint copy can keep its confident matches in one strip of the page; a fit to them alone
    // drifts away from that strip (tens of pixels across the page). Then every match the first
    // fit roughly agrees with is taken in and the fit made again, closer each time.
    const auto spans = [&](const cv::Mat& inliers) {
        // A fit is wide when its inliers' bounding box reaches the required share of the
        // reference's box in both directions; a full-height but thin column still fails.
        const std::vector<cv::Point2f> points = inliersOf(destination, inliers);
        const cv::Rect bounds = points.empty() ? cv::Rect() : cv::boundingRect(points);
        return bounds.width >= kWideShare * m_referenceBounds.width
               && bounds.height >= kWideShare * m_referenceBounds.height;
    };
    if (mask.empty() || spans(mask))
        return;
    std::vector<cv::Point2f> everySource, everyDestination, projected;
    // Takes in all matches, including those the good-match cut dropped.
    for (const cv::DMatch& match : matches) {
        everySource.push_back(keypoints[std::size_t(match.queryIdx)].pt);
        everyDestination.push_back(m_referenceKeypoints[std::size_t(match.trainIdx)].pt);
    }
    // Distances are in reference pixels. The wide reach is repeated because each better fit can
    // bring new matches within it; the last round keeps only close ones.
    for (const double reach : {40.0, 40.0, 40.0, 12.0}) {
        cv::perspectiveTransform(everySource, projected, fitted);
        std::vector<cv::Point2f> nearSource, nearDestination;
        for (std::size_t i = 0; i < projected.size(); ++i)
            if (cv::norm(projected[i] - everyDestination[i]) <= reach) {
                nearSource.push_back(everySource[i]);
                nearDestination.push_back(everyDestination[i]);
            }
        // Inliers are a subset of the candidates, so no more candidates than present inliers means
        // that a refit cannot gain any.
        if (static_cast<int>(nearSource.size()) <= cv::countNonZero(mask))
            return;
        cv::Mat nearMask;
        const cv::Mat refit = cv::findHomography(nearSource, nearDestination, cv::RANSAC, 3.0, nearMask, 2000, 0.995);
        // A refit must win strictly more inliers, so widening never leaves the caller with a
        // weaker fit than it came with.
        if (refit.empty() || cv::countNonZero(nearMask) <= cv::countNonZero(mask))
            return;
        fitted = refit;
        mask = nearMask;
        destination = std::move(nearDestination);
        if (spans(mask))
            return;
    }
}

TransformEstimate FeatureBasedAlignment::estimateNormalized(const cv::Mat& normalized)
{
    // Must come first: disposal empties `m_orb`, which is dereferenced below.
    if (m_disposed)
        throw StateError("FeatureBasedAlignment has been disposed.");
    // Cleared before any check can throw, so a failed scan does not leave the previous scan's
    // report behind.
    m_lastReport.reset();

    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    detectOrbByLevels(normalized, *m_orb, keypoints, descriptors);
    const int k = static_cast<int>(keypoints.size());
    checkFeatureCount(k);

    std::vector<cv::DMatch> matches;
    // A reference without features leaves `matches` empty, and checkGoodMatches then rejects the
    // scan as tooFewMatches.
    if (!m_referenceDescriptors.empty()) {
        // ORB descriptors are bit strings, hence the Hamming distance. Without cross-checking,
        // each scan keypoint gets its nearest reference keypoint, and several may share one.
        const cv::Ptr<cv::BFMatcher> matcher = cv::BFMatcher::create(cv::NORM_HAMMING, false);
        matcher->match(descriptors, m_referenceDescriptors, matches);
    }
    const int m = static_cast<int>(matches.size());
    const std::vector<int> order = matchOrder(matches);
    const int g = keptMatchCount(m, m_goodMatchFraction);
    checkGoodMatches(g, m);

    std::vector<cv::Point2f> source, destination;
    source.reserve(g);
    destination.reserve(g);
    // Walks the matches from the closest on; `source` and `destination` stay paired by index, as
    // the fit requires.
    for (int i = 0; i < g; ++i) {
        const cv::DMatch& match = matches[order[i]];
        source.push_back(keypoints[match.queryIdx].pt);
        destination.push_back(m_referenceKeypoints[match.trainIdx].pt);
    }

    cv::Mat fitted, mask;
    if (m_affine)
        fitted = cv::estimateAffine2D(source, destination, mask, cv::RANSAC, 3.0, 2000, 0.99, 10);
    else
        fitted = cv::findHomography(source, destination, cv::RANSAC, 3.0, mask, 2000, 0.995);
    if (fitted.empty())
        throw AlignmentException(
            AlignmentFailure::degenerateGeometry,
            "nie da się dopasować przekształcenia do " + std::to_string(g) + " dopasowań (z " + std::to_string(m)
                + ") — punkty zdegenerowane (współliniowe), skan nie przypomina wzorca formularza");

    // Widening projects and refits with a 3x3 homography, so the 2x3 affine matrix cannot go
    // through it.
    if (!m_affine)
        widenNarrowFit(keypoints, matches, destination, fitted, mask);

    // Inliers are counted after widening, while `g` is the size of the first cut, so the report
    // can show more inliers than good matches.
    const AlignmentReport report{k, m, g, cv::countNonZero(mask), transformRotationDeg(fitted)};
    checkInliers(report.inliers, kMinInliers);

    // Forty inliers can all sit on the QR code's corner of a sheet that carries nothing else, and
    // a fit to grid paper can fold the page; neither is this form.
    const std::vector<cv::Point2f> inlierPoints = inliersOf(destination, mask);
    // A reference hull without area gives a spread of 0 instead of a division by zero.
    checkInlierSpread(m_referenceHullArea > 0 ? hullArea(inlierPoints) / m_referenceHullArea : 0, kMinInlierSpread);
    checkPlausibleTransform(fitted, m_referenceImage.cols, m_referenceImage.rows);

    m_lastReport = report;
    return TransformEstimate{fitted.clone(), m_affine, report};
}

const cv::Mat& FeatureBasedAlignment::referenceImage() const
{
    if (m_disposed)
        throw StateError("FeatureBasedAlignment został zwolniony.");
    return m_referenceImage;
}

void FeatureBasedAlignment::dispose()
{
    if (m_disposed)
        return;
    m_referenceDescriptors.release();
    m_referenceKeypoints.clear();
    // clear() alone keeps the vector's capacity; this asks for the memory back.
    m_referenceKeypoints.shrink_to_fit();
    m_referenceImage.release();
    m_orb.reset();
    m_disposed = true;
}

// Rounds to the nearest quarter turn and maps it to 0, 90, 180 or 270. For -90 the remainder is
// -90, since % keeps the sign, and adding 360 gives 270.
int quarterTurnOf(double degrees)
{
    const int turns = static_cast<int>(std::round(degrees / 90.0));
    const int reduced = (turns * 90) % 360;
    return reduced < 0 ? reduced + 360 : reduced;
}

int transformRotationDeg(const cv::Mat& matrix)
{
    cv::Mat m;
    matrix.convertTo(m, CV_64F);
    // The first column is where the x axis lands: (1, 0) means 0 degrees, (0, 1) means 90. Only
    // the linear part is read, so affine and homography matrices both work.
    return quarterTurnOf(std::atan2(m.at<double>(1, 0), m.at<double>(0, 0)) * 180.0 / M_PI);
}

// Truncates the share and keeps it between 0 and the match count: 1499 matches at 0.15 give
// 224.85, so 224; a fraction above 1 keeps all, a negative one none.
int keptMatchCount(int matches, double fraction)
{
    const double product = static_cast<double>(matches) * fraction;
    // NaN would pass through the clamp, and converting it to int is undefined.
    if (std::isnan(product))
        return 0;
    // Clamped while still a double, so a huge product cannot overflow the conversion.
    return static_cast<int>(std::clamp(std::trunc(product), static_cast<double>(std::min(0, matches)),
                                       static_cast<double>(matches)));
}

std::vector<int> matchOrder(const std::vector<cv::DMatch>& matches)
{
    std::vector<int> order(matches.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices, not matches. Hamming distances are whole numbers and often tie; the stable
    // sort keeps tied matches in input order, so the cut falls the same way on each run.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return matches[a].distance < matches[b].distance; });
    return order;
}

void checkFeatureCount(int keypoints)
{
    // Four point pairs are the fewest that determine a homography; checkGoodMatches applies the
    // same limit after matching.
    if (keypoints < 4)
        throw AlignmentException(AlignmentFailure::tooFewFeatures,
                                 "skan nie ma punktów charakterystycznych (" + std::to_string(keypoints)
                                     + ") — pusta kartka, prześwietlone lub czarne zdjęcie");
}

void checkGoodMatches(int goodMatches, int matches)
{
    if (goodMatches < 4)
        throw AlignmentException(AlignmentFailure::tooFewMatches,
                                 "za mało dopasowań cech do wyrównania (" + std::to_string(goodMatches) + " z "
                                     + std::to_string(matches) + ") — skan nie przypomina wzorca formularza");
}

void checkInliers(int inliers, int minimum)
{
    if (inliers < minimum)
        throw AlignmentException(AlignmentFailure::tooFewInliers,
                                 "wyrównanie do wzorca niewiarygodne: " + std::to_string(inliers)
                                     + " inlierów (minimum " + std::to_string(minimum)
                                     + ") — niewłaściwa strona formularza albo nieczytelny obraz");
}

// Area of the convex hull, 0 for fewer than three points or for points on one line, where the hull
// has no triangle.
double hullArea(const std::vector<cv::Point2f>& points)
{
    if (points.size() < 3)
        return 0;
    std::vector<cv::Point2f> hull;
    cv::convexHull(points, hull);
    return hull.size() < 3 ? 0 : cv::contourArea(hull);
}

namespace {

[[noreturn]] void rejectAsNotTheForm(const std::string& why)
{
    throw AlignmentException(AlignmentFailure::notTheForm, "strona nie wygląda na ten formularz: " + why
                                                               + " — inna kartka, ucięty, zgięty albo zbyt blady skan");
}

std::string percent(double share)
{
    return std::to_string(static_cast<int>(std::lround(share * 100))) + "%";
}

} // namespace

void checkInlierSpread(double spread, double minimum)
{
    // The comparison is negated so that NaN is rejected too; `spread < minimum` would let it pass.
    // The checks below are written the same way.
    if (!(spread >= minimum))
        rejectAsNotTheForm("punkty zgodne ze wzorcem leżą w jednym miejscu strony (" + percent(spread)
                           + " rozpiętości wzorca, minimum " + percent(minimum) + ")");
}

void checkPlausibleTransform(const cv::Mat& matrix, int width, int height)
{
    cv::Mat m;
    matrix.convertTo(m, CV_64F);
    // Starts with the last row of an identity, so a 2x3 affine matrix becomes a full 3x3 one with
    // no perspective.
    double h[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}};
    for (int r = 0; r < m.rows && r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            h[r][c] = m.at<double>(r, c);
    const std::string implausible = "przekształcenie do wzorca jest nieprawdopodobne";
    if (!(std::abs(h[2][2]) > 1e-9))
        rejectAsNotTheForm(implausible + " (osobliwe)");
    // Scales the matrix so that its last element is 1. That element is the divisor and is visited
    // last, so the others are all divided by its original value.
    for (auto& row : h)
        for (double& v : row)
            v /= h[2][2] == 0 ? 1 : h[2][2];

    // Perspective: how much the projective divisor changes across the page.
    const double tilt = std::abs(h[2][0]) * width + std::abs(h[2][1]) * height;
    if (!(tilt <= 0.15))
        rejectAsNotTheForm(implausible + " (perspektywa " + percent(tilt) + ")");

    // Scale, stretch and shear from the singular values of the linear part; a mirror turns its sign.
    const double a = h[0][0], b = h[0][1], c = h[1][0], d = h[1][1];
    // The squared singular values add up to `sumSq` and their product is det squared, so they are
    // the roots of a quadratic. With a = 1.1, d = 0.9 and b = c = 0, `sumSq` is 2.02, det 0.99 and
    // root 0.4, giving 1.1 and 0.9; their ratio of 1.22 is refused below.
    const double det = a * d - b * c;
    const double sumSq = a * a + b * b + c * c + d * d;
    // Equal singular values, as in a pure rotation, make this difference 0, and rounding can push
    // it just below; max keeps the root real.
    const double root = std::sqrt(std::max(0.0, sumSq * sumSq - 4 * det * det));
    const double largest = std::sqrt((sumSq + root) / 2);
    const double smallest = std::sqrt(std::max(0.0, (sumSq - root) / 2));
    if (!(det > 0))
        rejectAsNotTheForm(implausible + " (odbicie lustrzane)");
    if (!(smallest >= 0.7 && largest <= 1.45))
        rejectAsNotTheForm(implausible + " (skala " + percent(smallest) + "-" + percent(largest) + ")");
    // The scale check has already ensured that `smallest` is at least 0.7, so the division is well
    // defined.
    if (!(largest / smallest <= 1.2))
        rejectAsNotTheForm(implausible + " (ścięcie lub rozciągnięcie " + percent(largest / smallest - 1) + ")");

    // The reference's corners, taken back into the scan, must stay near it and keep their order.
    cv::Mat inverse = cv::Mat(3, 3, CV_64F, h).inv();
    const double w = width, ht = height;
    const cv::Point2d corners[4] = {{0, 0}, {w, 0}, {w, ht}, {0, ht}};
    cv::Point2d mapped[4];
    for (int i = 0; i < 4; ++i) {
        const double x = corners[i].x, y = corners[i].y;
        // The projective divisor; at zero or below, the corner has no valid image in front of the
        // horizon, and dividing by it would give a misleading position.
        const double z = inverse.at<double>(2, 0) * x + inverse.at<double>(2, 1) * y + inverse.at<double>(2, 2);
        if (!(z > 1e-9))
            rejectAsNotTheForm(implausible + " (róg strony za horyzontem)");
        mapped[i] = {(inverse.at<double>(0, 0) * x + inverse.at<double>(0, 1) * y + inverse.at<double>(0, 2)) / z,
                     (inverse.at<double>(1, 0) * x + inverse.at<double>(1, 1) * y + inverse.at<double>(1, 2)) / z};
        const double margin = 0.15;
        // The limits derive from the reference's size: for a width of 1000, x may run from -150 to
        // 1150.
        if (!(mapped[i].x >= -margin * w && mapped[i].x <= (1 + margin) * w && mapped[i].y >= -margin * ht
              && mapped[i].y <= (1 + margin) * ht))
            rejectAsNotTheForm(implausible + " (róg strony poza skanem)");
    }
    // The cross product of each pair of neighbouring edges must be positive. An unmoved page gives
    // (w, 0) x (0, ht) = w * ht at its first turn; a folded or crossed outline turns the other way
    // at some corner, and a flat corner gives 0.
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d e1 = mapped[(i + 1) % 4] - mapped[i];
        const cv::Point2d e2 = mapped[(i + 2) % 4] - mapped[(i + 1) % 4];
        if (!(e1.x * e2.y - e1.y * e2.x > 0))
            rejectAsNotTheForm(implausible + " (strona nie jest wypukłym czworokątem)");
    }
}

} // namespace ovrin
