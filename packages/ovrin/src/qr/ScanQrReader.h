#pragma once

#include <opencv2/core.hpp>

#include <optional>
#include <string>

namespace ovrin {

/// Finds and decodes the QR code of a scanned form page: top-left region, then bottom-right,
/// then the whole page; a page none of these reads gets a last pass with local thresholds, then
/// every corner alone (the other two hold the code of a quarter-turned sheet), with thin streaks
/// wiped and with its paper flattened, before it is refused. Built once per worker and reused for every page.
class ScanQrReader
{
public:
    enum class Corner { topLeft, bottomRight, topRight, bottomLeft };

    /// The raw text of the first code found. Throws `QrNotFoundException` when no region holds a
    /// code, and `QrDecodeError` when a code is found but cannot be decoded.
    std::string detectRawData(const cv::Mat& image) const;

    /// The region searched for a corner: 30 % of each side, rounded halves away from zero.
    static cv::Rect cornerRegion(int cols, int rows, Corner corner);

private:
    /// `plain`: one global threshold, decoder failures passed on. `lastResort`: local thresholds,
    /// any failure taken as "no code"; `lastResortGlobal` the same with one global threshold.
    enum class Pass { plain, lastResort, lastResortGlobal };

    std::optional<std::string> decode(const cv::Mat& gray, Pass pass) const;
};

} // namespace ovrin
