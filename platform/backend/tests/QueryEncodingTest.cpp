/*
 * Builds queries and storage paths on a client that is never asked to send them, then compares the
 * method, query string, headers and body with the exact text expected. The tests go from the
 * encoding of a single filter value, through the quoting inside a list, to whole requests and
 * storage keys. Because nothing is executed, no server has to be running.
 */
#include "veskar/backend/BackendClient.h"

#include <gtest/gtest.h>

using namespace veskar::backend;

namespace {

std::shared_ptr<BackendClient> offlineClient()
{
    // The address ends in a slash, and the storage test below expects no doubled one in the URL
    // made from it.
    BackendConfig config;
    config.url = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    config.anonKey = QStringLiteral("key");
    return BackendClient::create(config);
}

} // namespace

TEST(QueryEncodingTest, PercentEncodesEveryAwkwardValue)
{
    struct Case
    {
        const char* name;
        QString value;
        QByteArray encoded;
    };
    // Letters are encoded as UTF-8 bytes, so Ł becomes %C5%81, two escapes for one character.
    const Case cases[] = {
        {"ampersand", QStringLiteral("a&b=c"), "a%26b%3Dc"},
        {"comma and parentheses", QStringLiteral("x,(y)"), "x%2C%28y%29"},
        {"quotes", QStringLiteral("\"O'Brien\""), "%22O%27Brien%22"},
        {"plus and percent", QStringLiteral("1+1=2%"), "1%2B1%3D2%25"},
        {"space and hash", QStringLiteral("a b#c"), "a%20b%23c"},
        {"Polish letters", QStringLiteral("Łódź żółć"), "%C5%81%C3%B3d%C5%BA%20%C5%BC%C3%B3%C5%82%C4%87"},
        {"unreserved stay", QStringLiteral("A-z_0.9~"), "A-z_0.9~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The client pointer is a temporary that ends with this line, so the query has to work
        // without the caller holding the client.
        auto query = offlineClient()->from(QStringLiteral("JOS"));
        query.select(QStringLiteral("name")).eq(QStringLiteral("name"), c.value);
        // The value is escaped, the eq. operator before it is not. Left raw, the & in a&b=c would
        // start a second parameter and cut the filter short to a.
        EXPECT_EQ(query.queryString(), "select=name&name=eq." + c.encoded);
        // The URL that goes out keeps the escapes as written.
        EXPECT_TRUE(query.url().toEncoded().endsWith("?select=name&name=eq." + c.encoded))
            << query.url().toEncoded().constData();
    }
}

TEST(QueryEncodingTest, QuotesEveryInListValue)
{
    struct Case
    {
        const char* name;
        QStringList values;
        QString list;
    };
    // Quotes keep a comma or parenthesis inside its value; a quote or backslash within the value
    // gets a backslash before it, so a\b turns into "a\\b". The result is plain text, not yet
    // percent-encoded.
    const Case cases[] = {
        {"plain", {QStringLiteral("A1"), QStringLiteral("B2")}, QStringLiteral("(\"A1\",\"B2\")")},
        {"comma and parenthesis", {QStringLiteral("a,b"), QStringLiteral("c)")}, QStringLiteral("(\"a,b\",\"c)\")")},
        {"quote and backslash",
         {QStringLiteral("say \"hi\""), QStringLiteral("a\\b")},
         QStringLiteral("(\"say \\\"hi\\\"\",\"a\\\\b\")")},
        {"empty list", {}, QStringLiteral("()")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inListValue(c.values), c.list);
    }
}

TEST(QueryEncodingTest, BuildsEachPartOfARequest)
{
    auto client = offlineClient();
    auto read = client->from(QStringLiteral("ScanPage"));
    read.select(QStringLiteral("template_short_uid,measurement_at"))
        .is(QStringLiteral("page_index"), IsValue::Null)
        .order(QStringLiteral("uid"), true, false)
        .order(QStringLiteral("created_at"), false)
        .offset(1000)
        .limit(1000);
    EXPECT_EQ(read.method(), "GET");
    // The order part comes out last although it was called before offset. Both order calls merge
    // into one parameter joined by an encoded comma, and the nulls suffix appears only for the
    // call that gave a third argument.
    EXPECT_EQ(read.queryString(), "select=template_short_uid%2Cmeasurement_at&page_index=is.null&offset=1000&limit=1000"
                                  "&order=uid.asc.nullslast%2Ccreated_at.desc");
    EXPECT_TRUE(read.headers().isEmpty());

    auto tag = client->from(QStringLiteral("AnswerOnScanTag"));
    tag.insert({{"answer_on_scan_uid", "x"}, {"tag_uid", "y"}})
        .onConflict(QStringLiteral("answer_on_scan_uid,tag_uid"));
    EXPECT_EQ(tag.method(), "POST");
    EXPECT_EQ(tag.queryString(), "on_conflict=answer_on_scan_uid%2Ctag_uid");
    EXPECT_EQ(tag.body(), R"({"answer_on_scan_uid":"x","tag_uid":"y"})");
    EXPECT_TRUE(tag.headers().contains(
        std::pair<QByteArray, QByteArray>("Prefer", "resolution=ignore-duplicates,return=minimal")));

    auto single = client->from(QStringLiteral("User"));
    single.select(QStringLiteral("name")).eq(QStringLiteral("uid"), QStringLiteral("u")).single();
    // With this Accept type PostgREST answers with one object instead of an array.
    EXPECT_TRUE(single.headers().contains(std::pair<QByteArray, QByteArray>("Accept",
                                                                            "application/vnd.pgrst.object+json")));

    auto gone = client->from(QStringLiteral("AnswerTag"));
    gone.remove().eq(QStringLiteral("uid"), QStringLiteral("t"));
    EXPECT_EQ(gone.method(), "DELETE");
    EXPECT_TRUE(gone.headers().contains(std::pair<QByteArray, QByteArray>("Prefer", "return=minimal")));
}

TEST(QueryEncodingTest, NormalisesStorageKeysAndEncodesTheirSegments)
{
    struct Case
    {
        const char* name;
        QString key;
        QString normal;
        QByteArray path;
    };
    const Case cases[] = {
        {"leading slash", QStringLiteral("/u1/hospital_logo.png"), QStringLiteral("u1/hospital_logo.png"),
         "u1/hospital_logo.png"},
        {"runs and trailing", QStringLiteral("//a///b/"), QStringLiteral("a/b"), "a/b"},
        {"awkward segment", QStringLiteral("a/x y&z?.png"), QStringLiteral("a/x y&z?.png"), "a/x%20y%26z%3F.png"},
        {"Polish", QStringLiteral("ż/ł.png"), QStringLiteral("ż/ł.png"), "%C5%BC/%C5%82.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normaliseStorageKey(c.key), c.normal);
        // Takes the raw key, so it must drop surplus slashes by itself. Encoding goes segment by
        // segment, which leaves the / separators alone while a ? inside a name becomes %3F.
        EXPECT_EQ(encodeStoragePath(c.key), c.path);
    }
    auto client = offlineClient();
    EXPECT_EQ(client->storage(QStringLiteral("VeloUpdate")).publicUrl(QStringLiteral("/releases.json")).toString(),
              QStringLiteral("http://127.0.0.1:9/storage/v1/object/public/VeloUpdate/releases.json"));
}
