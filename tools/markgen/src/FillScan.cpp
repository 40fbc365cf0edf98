/*
 * Fills in a printed page and scans it: the page is brought to the scan's resolution, each box
 * gets its mark, and the result is degraded and encoded. One Random serves the marks first and the
 * degradation after them, so changing the boxes can also change the shadow and noise.
 */
#include "markgen/Synth.h"

#include "Degrade.h"
#include "Marks.h"
#include "Random.h"

#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace markgen {

std::vector<std::uint8_t> fillAndScan(const std::vector<std::uint8_t>& grey, int width, int height,
                                      const std::vector<BoxToFill>& boxes, const Degradation& degradation,
                                      std::uint64_t seed)
{
    if (width <= 0 || height <= 0 || grey.size() != std::size_t(width) * std::size_t(height))
        throw std::invalid_argument("fillAndScan: the page is not width x height grey pixels");
    Random random(seed);
    // Wraps the caller's pixels without copying them. Marks must go on the clone or the resized
    // copy, or they would alter the const input.
    cv::Mat printed(height, width, CV_8UC1, const_cast<std::uint8_t*>(grey.data()));
    cv::Mat page;
    const double scale = degradation.dpi / 300.0;
    if (degradation.dpi == 300)
        page = printed.clone();
    else
        cv::resize(printed, page, cv::Size(), scale, scale, cv::INTER_AREA);
    const bool bitonal = degradation.bitonalThreshold > 0;
    // All boxes are collected before drawing, because a stray stroke beside one box checks the
    // others to avoid them.
    std::vector<cv::Rect2d> rects;
    for (const BoxToFill& box : boxes)
        rects.emplace_back(box.x1 * scale, box.y1 * scale, (box.x2 - box.x1) * scale, (box.y2 - box.y1) * scale);
    for (std::size_t i = 0; i < boxes.size(); ++i)
        drawMark(page, rects[i], boxes[i].kind, scale, bitonal, random, nullptr, &rects);
    return degradeAndEncode(page, degradation, random);
}

Degradation drawDegradation(DegradeMode mode, std::uint64_t seed)
{
    Random random(seed);
    return sampleDegradation(mode, random);
}

} // namespace markgen
