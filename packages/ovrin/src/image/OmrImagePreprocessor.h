#pragma once

#include <ovrin/PagePlan.h>

#include "image/PreparedPage.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace ovrin {

class FeatureBasedAlignment;

/// Turns a decoded 8-bit single-channel scan into a prepared page of the template's size.
class ImagePreparationStrategy
{
public:
    virtual ~ImagePreparationStrategy() = default;
    /// The scan stays the caller's.
    virtual PreparedPage prepare(const cv::Mat& scan) = 0;
};

/// A preparation step: returns a new image, or the same one.
using PreparationStep = std::function<cv::Mat(const cv::Mat&)>;

/// Builds the template's preparation steps once per page engine. With the alignment first it
/// composes scaling, rotation and alignment into one warp of the decoded scan; otherwise it runs
/// every step in template order on a resized copy.
class OmrImagePreprocessor
{
public:
    /// Throws `UnsupportedOperationError` for an unknown step name and the alignment's errors.
    OmrImagePreprocessor(std::span<const std::uint8_t> referencePng, const Template& pageTemplate,
                         const OmrConfig& config = OmrConfig{});
    ~OmrImagePreprocessor();
    OmrImagePreprocessor(const OmrImagePreprocessor&) = delete;
    OmrImagePreprocessor& operator=(const OmrImagePreprocessor&) = delete;

    PreparedPage prepare(const cv::Mat& scan);
    void dispose();

    /// True when the composed-warp strategy was chosen.
    bool composesWarp() const noexcept { return m_composed; }
    /// The alignment step, or null when the template lists none.
    FeatureBasedAlignment* alignment() const noexcept { return m_alignment.get(); }

private:
    OmrConfig m_config;
    int m_width = 0;
    int m_height = 0;
    std::shared_ptr<FeatureBasedAlignment> m_alignment;
    std::unique_ptr<ImagePreparationStrategy> m_strategy;
    bool m_composed = false;
};

} // namespace ovrin
