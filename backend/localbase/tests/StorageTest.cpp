/*
 * Drives the storage HTTP routes of a local server through the client of the shared World and
 * checks status codes, error bodies and stored content. Each test fetches that World first and is
 * skipped when there is none. Users A and B act through their access tokens, while a direct
 * database connection plants the one object that A is then shown unable to overwrite. As the World
 * is shared, uploads that must succeed use names built from fresh uuids, so they cannot collide
 * with objects left by another test or run.
 */
#include "Pg.h"
#include "Setup.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

using namespace veskar::localbase;
using namespace veskar::localbase::testing;
using nlohmann::json;

namespace {

// Joins both error fields so that one comparison checks them together: a body with statusCode
// "404" and error "not_found" becomes "404/not_found".
std::string storageError(const Reply& r)
{
    const auto j = r.json();
    // An absent field counts as an empty string, and JSON that is not an object, such as a list,
    // is returned as the raw body so that a failed comparison shows it.
    return j.is_object() ? j.value("statusCode", "") + "/" + j.value("error", "") : r.body;
}

const httplib::Headers kPng{{"Content-Type", "image/png"}, {"cache-control", "max-age=3600"}};

// Takes the headers by value, so kPng stays unchanged for later cases. The container is a
// multimap: a key that is already present would be sent twice, not replaced.
httplib::Headers with(httplib::Headers h, const std::string& key, const std::string& value)
{
    h.emplace(key, value);
    return h;
}

} // namespace

TEST(StorageTest, KeysAreNormalisedAndEscapesRefused)
{
    VESKAR_NEED_WORLD();
    const auto& c = w->client;
    const std::string uuid = newUuid();
    // The explicit length keeps the NUL at the ninth byte and the two bytes after it. Built from
    // the literal alone, the string would end after eight bytes and the round trip would not cover
    // binary content.
    const std::string bytes("\x89PNG\r\n\x1a\n\0\x01\x02", 11);
    // The doubled slashes and the one after ".png" must vanish from the stored key: both the
    // returned Key and the GET below use the path without them.
    const Reply up = c.post("/storage/v1/object/TemplateFile//templates_copies//" + w->a.userId + "/" + uuid + ".png/",
                            bytes, w->a.accessToken, kPng);
    ASSERT_EQ(up.status, 200) << up.body;
    EXPECT_EQ(up.json()["Key"], "TemplateFile/templates_copies/" + w->a.userId + "/" + uuid + ".png");
    const Reply down = c.get("/storage/v1/object/TemplateFile/templates_copies/" + w->a.userId + "/" + uuid + ".png",
                             w->a.accessToken);
    EXPECT_EQ(down.status, 200);
    EXPECT_EQ(down.body, bytes);
    EXPECT_EQ(down.headers.find("Content-Type")->second, "image/png");
    EXPECT_EQ(down.headers.find("Cache-Control")->second, "max-age=3600");
    EXPECT_NE(down.headers.find("ETag"), down.headers.end());

    // In turn an escaped "..", a "." segment, a backslash, a control character and a byte that is
    // not valid UTF-8. The answer must be 400 and not 404, so the key is judged by its form and
    // not by whether an object exists.
    for (const std::string key :
         {"templates_copies/%2E%2E/x.png", "templates_copies/./x.png", "a%5Cb", "a%01b", "%FF"}) {
        SCOPED_TRACE(key);
        const Reply r = c.get("/storage/v1/object/TemplateFile/" + key, w->a.accessToken);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(storageError(r), "400/InvalidKey");
    }
    // %6F is "o", so decoding would give a valid route. An escape in the fixed part of the path is
    // refused too.
    EXPECT_EQ(storageError(c.get("/storage/v1/%6Fbject/TemplateFile/x.png", w->a.accessToken)), "400/InvalidKey");
    EXPECT_EQ(storageError(c.get("/storage/v1/object/NoBucket/x.png", w->a.accessToken)), "404/Bucket not found");
    EXPECT_EQ(storageError(c.get("/storage/v1/object/templatefile/x.png", w->a.accessToken)), "404/Bucket not found");
}

TEST(StorageTest, UploadUpdateAndRemoveFollowUpsertAndPolicies)
{
    VESKAR_NEED_WORLD();
    const auto& c = w->client;
    const std::string path = "TemplateFile/templates_copies/" + w->a.userId + "/" + newUuid() + ".png";
    struct Case
    {
        std::string name;
        std::string method;
        std::string path;
        httplib::Headers headers;
        std::string token;
        // Either "200" or the "status/error" text made by storageError.
        std::string expected;
    };
    const std::string a = w->a.accessToken, b = w->b.accessToken;
    const std::string missing = "TemplateFile/templates_copies/" + w->a.userId + "/" + newUuid() + ".png";
    // The rows run in order and build on each other. The first upload creates the object, so the
    // plain repeat gives 409 while the upsert and the PUT succeed, and B's later 404 means hidden,
    // not absent. A's PUT on the default logo also gives 404, although A can read that object.
    const Case cases[] = {
        {"update missing", "PUT", missing, kPng, a, "404/not_found"},
        {"upload", "POST", path, kPng, a, "200"},
        {"upload again", "POST", path, kPng, a, "409/Duplicate"},
        {"upload again, upsert", "POST", path, with(kPng, "x-upsert", "true"), a, "200"},
        {"update existing", "PUT", path, kPng, a, "200"},
        {"B into A's folder", "POST", "TemplateFile/templates_copies/" + w->a.userId + "/" + newUuid() + ".png",
         with(kPng, "x-upsert", "true"), b, "403/Unauthorized"},
        {"B over A's logo", "POST", "Users/" + std::string(kUserA) + "/hospital_logo.png",
         with(kPng, "x-upsert", "true"), b, "403/Unauthorized"},
        {"A over the default logo", "PUT", "Users/common/hospital_logo_default.png", kPng, a, "404/not_found"},
        {"anon upload", "POST", "TemplateFile/templates_copies/" + w->a.userId + "/" + newUuid() + ".png", kPng, "",
         "403/Unauthorized"},
        {"logo as text",
         "POST",
         "Users/" + std::string(kUserA) + "/hospital_logo.png",
         {{"Content-Type", "text/plain"}, {"x-upsert", "true"}},
         a,
         "415/invalid_mime_type"},
        {"B reads A's page", "GET", path, {}, b, "404/not_found"},
        {"B reads A's logo", "GET", "Users/" + std::string(kUserA) + "/hospital_logo.png", {}, b, "404/not_found"},
        {"anon reads A's logo", "GET", "Users/" + std::string(kUserA) + "/hospital_logo.png", {}, "", "404/not_found"},
        {"A reads the default logo", "GET", "Users/common/hospital_logo_default.png", {}, a, "200"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        httplib::Headers h = c.headers(k.token);
        for (const auto& [key, value] : k.headers)
            h.emplace(key, value);
        const Reply r = c.send(k.method, "/storage/v1/object/" + k.path, k.method == "GET" ? "" : "\x89PNG bytes", h);
        // A success is reduced to its status before storageError is reached, because the body of a
        // successful GET is the file itself and not an error object.
        EXPECT_EQ(r.status == 200 ? "200" : storageError(r), k.expected) << r.body;
    }

    // Size limit: over 20 MiB in TemplateFile.
    const Reply big =
        c.post("/storage/v1/object/TemplateFile/templates_copies/" + w->a.userId + "/" + newUuid() + ".png",
               std::string(20971521, 'x'), a, kPng);
    // 20 MiB is 20 * 1024 * 1024 = 20971520 bytes, so this body is one byte too long.
    EXPECT_EQ(storageError(big), "413/Payload too large");

    // Remove: only what went is listed; B removes nothing of A's; a saved page's image stays.
    const std::string key = path.substr(std::string("TemplateFile/").size());
    // A removal that policies forbid is not an error: B gets 200 with an empty list. A's removal
    // of the same key just below proves that the object was still there.
    const Reply byB = c.del("/storage/v1/object/TemplateFile", b, {}, json{{"prefixes", {key}}}.dump());
    EXPECT_EQ(byB.status, 200);
    EXPECT_EQ(byB.body, "[]");
    const Reply removed = c.del("/storage/v1/object/TemplateFile", a, {},
                                json{{"prefixes", {key, "templates_copies/nothing.png"}}}.dump());
    ASSERT_EQ(removed.status, 200) << removed.body;
    ASSERT_EQ(removed.json().size(), 1u);
    EXPECT_EQ(removed.json()[0]["name"], key);
    EXPECT_EQ(c.get("/storage/v1/object/" + path, a).status, 404);
    // Even the owner cannot remove an image that a saved page refers to. The GET that follows
    // confirms it, and the public read test relies on the same object.
    const Reply kept = c.del("/storage/v1/object/TemplateFile", a, {}, json{{"prefixes", {w->datedImage}}}.dump());
    EXPECT_EQ(kept.body, "[]");
    EXPECT_EQ(c.get("/storage/v1/object/TemplateFile/" + w->datedImage, a).status, 200);
    EXPECT_EQ(c.del("/storage/v1/object/TemplateFile", a, {}, R"({"prefixes":["../x"]})").status, 400);
}

TEST(StorageTest, PublicReadServesOnlyPublicBucketsWithoutHeaders)
{
    VESKAR_NEED_WORLD();
    const auto& c = w->client;
    const std::string name = "releases/" + newUuid() + ".json";
    {
        // The enclosing block destroys this connection before the HTTP requests start.
        PgConnection owner(c.database);
        putObject(owner, "VeloUpdate", name, R"({"releases":[]})", "application/json");
    }
    const Reply feed = c.send("GET", "/storage/v1/object/public/VeloUpdate/" + name);
    EXPECT_EQ(feed.status, 200);
    EXPECT_EQ(feed.body, R"({"releases":[]})");
    // A missing file and files in buckets that are not public get the same 404, so the reply does
    // not reveal which objects exist.
    EXPECT_EQ(c.send("GET", "/storage/v1/object/public/VeloUpdate/releases/none.json").status, 404);
    EXPECT_EQ(c.send("GET", "/storage/v1/object/public/TemplateFile/" + w->datedImage).status, 404);
    EXPECT_EQ(c.send("GET", "/storage/v1/object/public/Users/common/hospital_logo_default.png").status, 404);
    // Nobody may write to the feed.
    const Reply write = c.post("/storage/v1/object/VeloUpdate/" + name, "x", w->a.accessToken,
                               {{"Content-Type", "application/json"}, {"x-upsert", "true"}});
    EXPECT_EQ(write.status, 403) << write.body;
}
