#pragma once

// A test suite that draws one reference page for all its tests: ORB-ready pages take a while to draw.

#include "support/SyntheticPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ovrin::testing {

/// A4 at 150 dpi keeps the tests quick; the benchmark runs the full 300 dpi page.
inline const cv::Size kTestPage(1240, 1754);

/// The suite's reference page of kTestPage size and its PNG bytes, made once per suite.
class ReferencePageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_reference = new cv::Mat(referencePage(kTestPage.width, kTestPage.height));
        s_png = new std::vector<std::uint8_t>(pngOf(*s_reference));
    }
    static void TearDownTestSuite()
    {
        delete s_reference;
        delete s_png;
        s_reference = nullptr;
        s_png = nullptr;
    }

    static inline cv::Mat* s_reference = nullptr;
    static inline std::vector<std::uint8_t>* s_png = nullptr;
};

} // namespace ovrin::testing
