#include "plenko/MarkupTextSpans.h"

#include <gtest/gtest.h>

namespace plenko {
namespace {

TEST(MarkupTextSpansTest, Placeholder) {}

} // namespace
} // namespace plenko
