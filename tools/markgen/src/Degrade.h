#pragma once

#include "markgen/Synth.h"
#include "Random.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace markgen {

[[nodiscard]] Degradation sampleDegradation(DegradeMode mode, Random& random);

/// The page as the scanner would deliver it, encoded as PNG or JPEG. `page` is at the
/// degradation's dpi and is changed in place.
[[nodiscard]] std::vector<std::uint8_t> degradeAndEncode(cv::Mat& page, const Degradation& degradation, Random& random);

} // namespace markgen
