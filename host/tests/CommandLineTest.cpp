/*
 * Runs utf8Arguments over a table of argument lists and compares the whole result. An invalid
 * argument becomes an empty string rather than being left out, so the arguments after it keep
 * their positions.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

namespace {

using veskar::host::utf8Arguments;

TEST(CommandLineTest, DropsTheProgramPathAndEmptiesInvalidUtf8InPlace)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> argv;
        std::vector<std::string> expected;
    };
    // The literal "\x80" "b" is split because a hex escape would otherwise take the b as another
    // digit. \xc5 opens a two-byte sequence that never ends, and \xed\xa0\x80 would be the
    // surrogate U+D800.
    const Case cases[] = {
        {"program path only", {"/opt/veskar/veskar"}, {}},
        {"one updater switch", {"veskar", "--veloapp-updated"}, {"--veloapp-updated"}},
        {"valid Polish text", {"veskar", "\xc5\xbc\xc3\xb3\xc5\x82w"}, {"\xc5\xbc\xc3\xb3\xc5\x82w"}},
        {"a stray continuation byte",
         {"veskar", "a",
          "\x80"
          "b",
          "c"},
         {"a", "", "c"}},
        {"a truncated sequence", {"veskar", "\xc5"}, {""}},
        {"an encoded surrogate", {"veskar", "\xed\xa0\x80"}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8Arguments(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
    }
}

} // namespace
