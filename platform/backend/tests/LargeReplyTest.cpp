// Replies of every size read alike: large ones are parsed off the caller's thread, small ones at once.

#include "CannedServer.h"

#include "veskar/backend/BackendClient.h"

#include <veskar/async/BlockingWait.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace veskar::backend;
using nlohmann::ordered_json;
using veskar::async::blockingWait;

namespace {

std::shared_ptr<BackendClient> clientOf(const CannedServer& server)
{
    return BackendClient::create({server.url(), QStringLiteral("anon"), false});
}

// Row i has i as its uid and one letter repeated textLength times, picked by i % 26. Row 27 is all
// 'b', so a lost or swapped row shows in the comparison.
ordered_json rowsOf(int count, int textLength)
{
    ordered_json rows = ordered_json::array();
    for (int i = 0; i < count; ++i)
        rows.push_back({{"uid", i}, {"text", std::string(size_t(textLength), 'a' + char(i % 26))}});
    return rows;
}

TEST(LargeReplyTest, RowsReadTheSameOnEitherSideOfTheSizeLimit)
{
    // A row's JSON takes 18 characters besides its digits and text: 1000 rows of 230 letters dump
    // to 251,891 bytes, under the 262,144 of 256 KiB, while 6000 rows of 120 come to more than
    // three times that limit.
    const struct
    {
        const char* name;
        int rows;
        int textLength;
    } cases[] = {{"a few rows", 3, 10}, {"just under 256 KiB", 1000, 230}, {"thousands of rows", 6000, 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ordered_json rows = rowsOf(c.rows, c.textLength);
        CannedServer canned(200, QByteArray::fromStdString(rows.dump()));
        auto client = clientOf(canned);
        const ordered_json read = blockingWait(client->from(QStringLiteral("Answer")).select().execute());
        EXPECT_EQ(read, rows);
    }
}

TEST(LargeReplyTest, OneLargeRowAndALargeBrokenReply)
{
    ordered_json one = ordered_json::array();
    one.push_back({{"uid", "x"}, {"text", std::string(400 * 1024, 'z')}});
    CannedServer single(200, QByteArray::fromStdString(one.dump()));
    // The size here comes from one row, not from many. The temporary client lives until the full
    // expression ends, so it outlasts the wait.
    const auto row = blockingWait(clientOf(single)->from(QStringLiteral("Answer")).select().maybeSingle());
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*row, one.front());

    // A second '{' where a key must stand breaks the JSON at once; the failure has to reach the
    // waiting caller as an exception.
    CannedServer broken(200, "[" + QByteArray(300 * 1024, '{'));
    EXPECT_THROW(blockingWait(clientOf(broken)->from(QStringLiteral("Answer")).select().execute()), std::runtime_error);
}

} // namespace
