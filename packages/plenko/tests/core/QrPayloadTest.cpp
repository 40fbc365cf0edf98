/*
 * Checks the exact JSON text that QrPayload::encode writes: key order, choice of page number and
 * escaping. Whole strings are compared, so a change in spacing or key order fails too.
 */
#include "plenko/QrPayload.h"

#include <gtest/gtest.h>

namespace plenko {
namespace {

QrPayload payload(std::string tU, std::string jU = "legacy", std::optional<int> p = std::nullopt,
                  std::optional<std::string> cId = std::nullopt)
{
    return QrPayload{std::move(tU), std::move(jU), p, std::move(cId)};
}

TEST(QrPayloadTest, EncodesExactBytesInFixedKeyOrder)
{
    struct Case
    {
        const char* name;
        QrPayload payload;
        std::optional<int> page;
        std::string expected;
    };
    // The page is the argument if given, else the payload's own p, else 1: p = 4 with argument 7
    // writes 7. The jU member does not reach the output, since "job-9" still gives "legacy".
    // Control characters are escaped, but UTF-8 letters stay as they are.
    const Case cases[] = {
        {"preview page 2", payload("preview"), 2, R"({"tU":"preview","jU":"legacy","p":2})"},
        {"no page anywhere gives 1", payload("abc"), std::nullopt, R"({"tU":"abc","jU":"legacy","p":1})"},
        {"own page without argument", payload("abc", "legacy", 4), std::nullopt, R"({"tU":"abc","jU":"legacy","p":4})"},
        {"argument wins over own page", payload("abc", "legacy", 4), 7, R"({"tU":"abc","jU":"legacy","p":7})"},
        {"jU is always legacy", payload("abc", "job-9"), 1, R"({"tU":"abc","jU":"legacy","p":1})"},
        {"cId is never written", payload("abc", "legacy", 2, "11111111-2222-3333-4444-555555555555"), std::nullopt,
         R"({"tU":"abc","jU":"legacy","p":2})"},
        {"escaped quote and backslash", payload("a\"b\\c"), 1, R"({"tU":"a\"b\\c","jU":"legacy","p":1})"},
        {"control characters escaped", payload("a\nb\x01"), 1, R"({"tU":"a\nb\u0001","jU":"legacy","p":1})"},
        {"non-ASCII written as itself", payload("żółw"), 3, R"({"tU":"żółw","jU":"legacy","p":3})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.payload.encode(c.page), c.expected);
    }
}

} // namespace
} // namespace plenko
