#include "qr/ScanQrReader.h"

// ZXing-cpp 1.4 returns the text as UTF-8 only with this switch; the default is a wide string.
#define ZX_USE_UTF8 1

#include "image/NormalizeBackground.h"

#include <ovrin/Errors.h>

#include <ZXing/ReadBarcode.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace ovrin {

namespace {

ZXing::DecodeHints qrHints()
{
    // A QR reader alone, one global threshold, no extra passes: the plain decode the pages are
    // printed for. Errors are asked for so that a code that fails to decode is passed on; note that
    // ZXing-cpp 1.4 returns them only from its pure-symbol path and drops a located but undecodable
    // code in a page image as if there were none.
    return ZXing::DecodeHints()
        .setFormats(ZXing::BarcodeFormat::QRCode)
        .setBinarizer(ZXing::Binarizer::GlobalHistogram)
        .setTryHarder(false)
        .setTryRotate(false)
        .setTryDownscale(false)
        .setReturnErrors(true);
}

ZXing::DecodeHints lastResortHints()
{
    // A threshold from each pixel's neighbourhood instead of one for the whole image: a faint
    // scanner streak or an uneven shadow pushes part of the code across a single threshold, but
    // not across a local one.
    return qrHints().setBinarizer(ZXing::Binarizer::LocalAverage);
}

/// How many times a 300 dpi page's width the page of this corner region is.
double dpiShare(const cv::Mat& region)
{
    return std::max(region.cols / 0.3, 1.0) / 2480.0;
}

/// The region with dark lines up to about 4 pixels wide at 300 dpi removed (scaled with the page's
/// width; the code's modules are some 10 pixels there).
cv::Mat withoutThinLines(const cv::Mat& region)
{
    const int side = std::max(3, static_cast<int>(std::lround(5 * dpiShare(region))) | 1);
    cv::Mat closed;
    cv::morphologyEx(region, closed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {side, 1}));
    cv::morphologyEx(closed, closed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {1, side}));
    return closed;
}

/// What a streak's band is filled with: its neighbours (half from each side, or all from one), or,
/// for a band that covers a whole module, paper, or ink and paper in halves or thirds.
enum class Fill { split, before, after, paper, inkThenPaper, paperThenInk, inkPaperInk, paperInkPaper };

/// Fills every band of the mask's dark lines (columns, or rows when `alongRows`) that is at most
/// `widest` wide with its neighbours as `fill` says. Returns whether a band was found.
bool fillBands(cv::Mat& image, const cv::Mat& dark, bool alongRows, int widest, Fill fill)
{
    // The share of each column (row) that is dark.
    cv::Mat share;
    cv::reduce(dark, share, alongRows ? 1 : 0, cv::REDUCE_AVG, CV_64F);
    const int lines = alongRows ? image.rows : image.cols;
    const auto isStreak = [&share](int i) { return share.at<double>(i) > 0.85 * 255; };
    bool found = false;
    for (int first = 0; first < lines;) {
        if (!isStreak(first)) {
            ++first;
            continue;
        }
        int last = first;
        while (last + 1 < lines && isStreak(last + 1))
            ++last;
        const int before = first - 1, after = last + 1;
        if (last - first + 1 <= widest && (before >= 0 || after < lines)) {
            found = true;
            for (int i = first; i <= last; ++i) {
                cv::Mat line = alongRows ? image.row(i) : image.col(i);
                const int width = last - first + 1, at = i - first;
                const bool firstHalf = at < (width + 1) / 2;
                const bool middleThird = at >= width / 3 && at < width - width / 3;
                switch (fill) {
                case Fill::paper:
                    line.setTo(255);
                    continue;
                case Fill::inkThenPaper:
                case Fill::paperThenInk:
                    line.setTo((fill == Fill::inkThenPaper) == firstHalf ? 0 : 255);
                    continue;
                case Fill::inkPaperInk:
                case Fill::paperInkPaper:
                    line.setTo((fill == Fill::paperInkPaper) == middleThird ? 0 : 255);
                    continue;
                default:
                    break;
                }
                const bool wantBefore = fill == Fill::before || (fill == Fill::split && firstHalf);
                const bool fromBefore = after >= lines || (before >= 0 && wantBefore);
                const int source = fromBefore ? before : after;
                (alongRows ? image.row(source) : image.col(source)).copyTo(line);
            }
        }
        first = last + 1;
    }
    return found;
}

/// The region with dark scanner streaks up to about 2 mm wide taken out. A streak runs the length of
/// the sheet, so in a corner region it is dark in nearly every row (column), which no printed line
/// of the form or the code is; the modules under it are gone, but the pixels beside it on either side
/// belong to the same modules, which is all a streak narrower than about two modules hides; where a
/// whole module lies under it, one side's neighbour may still be right where half of each is not.
/// Empty when the region has no such streak.
cv::Mat withoutStreaks(const cv::Mat& region, Fill fill)
{
    const int widest = std::max(6, static_cast<int>(std::lround(24 * dpiShare(region))));
    cv::Mat dark;
    cv::threshold(region, dark, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    cv::Mat repaired = region.clone();
    const bool columns = fillBands(repaired, dark, false, widest, fill);
    const bool rows = fillBands(repaired, dark, true, widest, fill);
    if (!columns && !rows)
        return {};
    return repaired;
}

/// The region with its paper flattened to white, at about 300 dpi: faint toner on a grey scan
/// under the lid's shadow leaves the modules too little contrast for either threshold, but a
/// background taken by a closing wider than the code's largest dark patches divides it away.
cv::Mat flattened(const cv::Mat& region)
{
    const double share = dpiShare(region);
    const int kernel = std::max(25, static_cast<int>(std::lround(35 * share)) | 1);
    cv::Mat flat = NormalizeBackground(nlohmann::ordered_json{{"kernelSize", kernel}}).apply(region);
    if (share > 1.5)
        cv::resize(flat, flat, cv::Size(), 1 / share, 1 / share, cv::INTER_AREA);
    return flat;
}

} // namespace

cv::Rect ScanQrReader::cornerRegion(int cols, int rows, Corner corner)
{
    const int width = static_cast<int>(std::round(cols * 0.3));
    const int height = static_cast<int>(std::round(rows * 0.3));
    switch (corner) {
    case Corner::topLeft:
        return {0, 0, width, height};
    case Corner::topRight:
        return {cols - width, 0, width, height};
    case Corner::bottomLeft:
        return {0, rows - height, width, height};
    case Corner::bottomRight:
        break;
    }
    return {cols - width, rows - height, width, height};
}

std::string ScanQrReader::detectRawData(const cv::Mat& image) const
{
    cv::Mat converted;
    if (image.channels() != 1)
        cv::cvtColor(image, converted, cv::COLOR_BGR2GRAY);
    const cv::Mat& gray = image.channels() == 1 ? image : converted;

    for (const Corner corner : {Corner::topLeft, Corner::bottomRight}) {
        // Copied out so the decoder sees a continuous buffer of the region alone.
        const cv::Mat region = gray(cornerRegion(gray.cols, gray.rows, corner)).clone();
        if (auto text = decode(region, Pass::plain))
            return *text;
    }
    if (auto text = decode(gray, Pass::plain))
        return *text;
    // The code is printed readable, so a page every plain try missed gets one more look at the
    // whole page, with local thresholds, before it is refused. Only pages that would otherwise
    // fail pay for it (some 25-35 ms on a 300 dpi page).
    if (auto text = decode(gray, Pass::lastResort))
        return *text;
    // A toner streak or a scanner's dirty sensor draws a thin dark line down (or across) the page;
    // through the code it breaks the finder patterns' run lengths. A closing along each direction
    // with an element narrower than one module wipes such lines and leaves the modules whole.
    // A sheet laid in a quarter turn has the code in one of the other two corners, where only the
    // whole-page tries looked; there a shadow or a streak can hide it from the page-wide view.
    constexpr Corner kEveryCorner[] = {Corner::topLeft, Corner::bottomRight, Corner::topRight, Corner::bottomLeft};
    for (const Corner corner : kEveryCorner) {
        const cv::Mat region = gray(cornerRegion(gray.cols, gray.rows, corner));
        if (corner == Corner::topRight || corner == Corner::bottomLeft) {
            const cv::Mat copy = region.clone();
            if (auto text = decode(copy, Pass::lastResortGlobal))
                return *text;
            if (auto text = decode(copy, Pass::lastResort))
                return *text;
        }
        const cv::Mat wiped = withoutThinLines(region);
        if (auto text = decode(wiped, Pass::lastResortGlobal))
            return *text;
        if (auto text = decode(wiped, Pass::lastResort))
            return *text;
        // A streak too wide for the closing (a dirty sensor: 0.5-2 mm) through the finder patterns.
        for (const Fill fill : {Fill::split, Fill::before, Fill::after, Fill::paper, Fill::inkThenPaper,
                                Fill::paperThenInk, Fill::inkPaperInk, Fill::paperInkPaper}) {
            const cv::Mat unstreaked = withoutStreaks(region, fill);
            if (unstreaked.empty())
                break;
            if (auto text = decode(unstreaked, Pass::lastResortGlobal))
                return *text;
            if (auto text = decode(unstreaked, Pass::lastResort))
                return *text;
        }
        const cv::Mat flat = flattened(wiped);
        if (auto text = decode(flat, Pass::lastResortGlobal))
            return *text;
        if (auto text = decode(flat, Pass::lastResort))
            return *text;
    }
    throw QrNotFoundException();
}

std::optional<std::string> ScanQrReader::decode(const cv::Mat& gray, Pass pass) const
{
    if (gray.empty())
        return std::nullopt;
    // Luminance straight from the gray values: the same luminance an opaque ARGB pixel of
    // v * 0x010101 gives, without building the 32-bit copy.
    const cv::Mat continuous = gray.isContinuous() ? gray : gray.clone();
    const ZXing::ImageView view(continuous.ptr<std::uint8_t>(), continuous.cols, continuous.rows,
                                ZXing::ImageFormat::Lum, static_cast<int>(continuous.step[0]));
    const ZXing::Result result = ZXing::ReadBarcode(view, pass == Pass::lastResort ? lastResortHints() : qrHints());
    if (result.isValid())
        return result.text();
    // A failure in the last-resort pass ends as "no code", as the page would have without it.
    if (result.error() && pass == Pass::plain)
        throw QrDecodeError(ZXing::ToString(result.error()));
    return std::nullopt;
}

} // namespace ovrin
