// Fuzz entry: query string and select parsing with SQL building on a fixed catalogue, storage key
// normalisation, and the JWT check. The first byte picks the part; the rest is the input.

#include "Catalogue.h"
#include "Grammar.h"
#include "Jwt.h"
#include "SqlBuilder.h"
#include "StorageKey.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace veskar::localbase;

// Built once on the first call and shared by later runs, so each input meets the same tables. The
// foreign keys chain Answer to Question to Template, while AnswerOnScanTag has a two-column
// primary key and no foreign key.
const Catalogue& catalogue()
{
    static const Catalogue cat = [] {
        Catalogue c;
        c.tables["Template"] = Table{"Template",
                                     {{"uid", "uuid"},
                                      {"owner_uid", "uuid"},
                                      {"short_uid", "text"},
                                      {"title", "text"},
                                      {"created_at", "timestamp with time zone"},
                                      {"qr_placements", "jsonb"}},
                                     {"uid"}};
        c.tables["Question"] =
            Table{"Question",
                  {{"uid", "uuid"}, {"template_uid", "uuid"}, {"page_index", "integer"}, {"content", "text"}},
                  {"uid"}};
        c.tables["Answer"] = Table{"Answer",
                                   {{"uid", "uuid"}, {"question_uid", "uuid"}, {"assigned_value", "double precision"}},
                                   {"uid"}};
        c.tables["AnswerOnScanTag"] = Table{"AnswerOnScanTag",
                                            {{"answer_on_scan_uid", "uuid"}, {"tag_uid", "uuid"}},
                                            {"answer_on_scan_uid", "tag_uid"}};
        c.foreignKeys = {{"Question_template_uid_fkey", "Question", {"template_uid"}, "Template", {"uid"}},
                         {"Answer_question_uid_fkey", "Answer", {"question_uid"}, "Question", {"uid"}}};
        return c;
    }();
    return cat;
}

void check(bool ok)
{
    // abort() also works in builds with NDEBUG, where an assert would vanish, and it ends the
    // process so that the failing input is noticed.
    if (!ok)
        std::abort();
}

void fuzzQuery(std::string_view input, const char* tableName)
{
    // Input that fails to parse leaves get_if with null and the run ends there; only a parsed
    // query reaches the SQL builders.
    auto parsed = parseQuery(input, true);
    auto* query = std::get_if<ParsedQuery>(&parsed);
    if (!query)
        return;
    // Dereferenced without a test, so tableName must be a key of catalogue().
    const Table& table = *catalogue().table(tableName);
    auto read = buildRead(catalogue(), table, *query);
    // The replace handler substitutes invalid UTF-8, where the default one would throw and end the
    // run on an error body with such bytes.
    if (auto* e = std::get_if<RestError>(&read))
        (void)e->body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // With two parameters the text searched for is "$3".
    if (auto* st = std::get_if<Statement>(&read)) {
        // Values travel as parameters only: the SQL has exactly one placeholder per parameter.
        check(st->sql.find("$" + std::to_string(st->params.size() + 1)) == std::string::npos);
    }
    // The body is fixed, so the query is what varies in the writes. Template has a "title" column
    // and Answer has none, which gives the builders both a known and an unknown column.
    const auto body = nlohmann::json::parse(R"({"title":"x"})");
    (void)buildInsert(catalogue(), table, *query, body, R"({"title":"x"})", Preferences{false, true, false});
    (void)buildUpdate(catalogue(), table, *query, body, R"({"title":"x"})", Preferences{true, false, false});
    (void)buildDelete(catalogue(), table, *query, Preferences{});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // data[0] is read below, so at least one byte is needed; a single byte gives a part with empty
    // input.
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    // A first byte of 7 gives 7 % 5 = 2, the JWT part.
    switch (data[0] % 5) {
    case 0:
        fuzzQuery(input, "Template");
        break;
    case 1:
        fuzzQuery(input, "Answer");
        (void)parseSelect(input);
        break;
    case 2: {
        // A constant secret and clock make the outcome depend on the input alone.
        const JwtCheck c = verifyJwt(input, "fuzz-secret", 1700000000);
        check(c.failure != JwtFailure::None || c.role == "anon" || c.role == "authenticated");
        // Whatever decodes must encode back to the same text, so a byte string has just one
        // accepted spelling.
        if (auto decoded = base64UrlDecode(input))
            check(base64UrlEncode(*decoded) == input);
        break;
    }
    case 3: {
        // The added slashes let one search find a dot segment at the start, middle or end: ".."
        // becomes "/../" and is caught, while "a..b" becomes "/a..b/" and passes. Normalising a
        // normalised key must change nothing.
        if (auto key = normaliseStorageKey(input)) {
            check(!key->empty() && key->front() != '/' && key->back() != '/');
            check(key->find("//") == std::string::npos);
            check(("/" + *key + "/").find("/../") == std::string::npos);
            check(("/" + *key + "/").find("/./") == std::string::npos);
            check(normaliseStorageKey(*key) == key);
        }
        break;
    }
    case 4: {
        (void)percentDecode(input);
        FunctionInfo f{"fn", {{"p_a", "uuid", false}, {"p_b", "text[]", true}}, true, false};
        // With exceptions turned off, bad JSON comes back as a discarded value.
        const auto body = nlohmann::json::parse(input, nullptr, false);
        if (!body.is_discarded())
            (void)buildRpc(f, body, std::string(input));
        break;
    }
    }
    return 0;
}
