/*
 * Checks the texts that join a count with the Polish noun for pages or questions, one table row
 * per count for both nouns.
 */
#include "core/PolishCount.h"

#include <gtest/gtest.h>

namespace veskar {
namespace {

// Only 1 itself takes the singular, so 21 and 101 do not. A last digit of 2 to 4 takes the second
// form unless the last two digits are 12 to 14: 22 gives "strony", 112 gives "stron".
TEST(PolishCount, PagesAndQuestionsFollowTheThreeForms)
{
    const struct
    {
        long long count;
        const char* pages;
        const char* questions;
    } cases[] = {
        {0, "0 stron", "0 pytań"},       {1, "1 strona", "1 pytanie"},    {2, "2 strony", "2 pytania"},
        {4, "4 strony", "4 pytania"},    {5, "5 stron", "5 pytań"},       {11, "11 stron", "11 pytań"},
        {12, "12 stron", "12 pytań"},    {14, "14 stron", "14 pytań"},    {21, "21 stron", "21 pytań"},
        {22, "22 strony", "22 pytania"}, {101, "101 stron", "101 pytań"}, {102, "102 strony", "102 pytania"},
        {112, "112 stron", "112 pytań"}, {114, "114 stron", "114 pytań"}, {122, "122 strony", "122 pytania"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pageCountText(c.count), QString::fromUtf8(c.pages)) << c.count;
        EXPECT_EQ(questionCountText(c.count), QString::fromUtf8(c.questions)) << c.count;
    }
}

} // namespace
} // namespace veskar
