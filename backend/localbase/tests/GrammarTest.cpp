/*
 * Checks the path from a request's query string to SQL text: splitQuery cuts and decodes the
 * pairs, parseSelect and parseQuery turn them into typed structures, and the build functions turn
 * those into a Statement or a RestError. Parsing reports failure as a GrammarError inside a
 * variant, so the tests check which alternative is held before reading it. The tests that build
 * table statements share one small catalogue whose foreign keys give one, two or no links between
 * tables. Storage key normalisation stands apart from this path and answers with an optional.
 */
#include "Grammar.h"
#include "SqlBuilder.h"
#include "StorageKey.h"

#include <gtest/gtest.h>

using namespace veskar::localbase;

namespace {

// Gives each embed outcome its own pair of tables: Question and Template are linked by one foreign
// key, Loop and Other by two, and ScanPage by none, despite its template_short_uid column.
// Changing a key here changes the codes the embed tests expect.
Catalogue sampleCatalogue()
{
    Catalogue c;
    c.tables["Template"] = Table{"Template",
                                 {{"uid", "uuid"}, {"short_uid", "text"}, {"created_at", "timestamp with time zone"}},
                                 {"uid"}};
    c.tables["Question"] =
        Table{"Question", {{"uid", "uuid"}, {"template_uid", "uuid"}, {"page_index", "integer"}}, {"uid"}};
    c.tables["ScanPage"] = Table{"ScanPage", {{"uid", "uuid"}, {"template_short_uid", "text"}}, {"uid"}};
    c.tables["Loop"] = Table{"Loop", {{"uid", "uuid"}, {"a", "uuid"}, {"b", "uuid"}}, {"uid"}};
    c.tables["Other"] = Table{"Other", {{"uid", "uuid"}}, {"uid"}};
    // The fields run from constraint name through source table and columns to target table and
    // columns.
    c.foreignKeys = {{"Question_template_uid_fkey", "Question", {"template_uid"}, "Template", {"uid"}},
                     {"Loop_a_fkey", "Loop", {"a"}, "Other", {"uid"}},
                     {"Loop_b_fkey", "Loop", {"b"}, "Other", {"uid"}}};
    return c;
}

// Folds a build result into one string so that a table of cases can compare it: a RestError gives
// its body's code and status, as in "42703/400", and a Statement gives "ok". The body must hold a
// string under "code".
std::string errorCode(const std::variant<Statement, RestError>& built)
{
    if (auto* e = std::get_if<RestError>(&built))
        return e->body["code"].get<std::string>() + "/" + std::to_string(e->status);
    return "ok";
}

} // namespace

TEST(GrammarTest, SplitsAndDecodesKeysAndValuesSeparatelyKeepingPlus)
{
    // A key with an empty value and a bare key without "=" both count, which makes five pairs. The
    // last pair shows that cutting comes before decoding: k%3Dx=v%3D1 is cut at its one literal
    // "=", and the halves then decode to "k=x" and "v=1".
    auto split = splitQuery("select=a%2Cb&name=eq.x%2By+z&empty=&flag&k%3Dx=v%3D1");
    ASSERT_TRUE(std::holds_alternative<QueryPairs>(split));
    const auto& pairs = std::get<QueryPairs>(split);
    ASSERT_EQ(pairs.size(), 5u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"select", "a,b"}));
    // A literal plus stays a plus instead of turning into a space as in form encoding, so it ends
    // up the same as the decoded %2B.
    EXPECT_EQ(pairs[1].second, "eq.x+y+z");
    EXPECT_EQ(pairs[2].second, "");
    EXPECT_EQ(pairs[3].first, "flag");
    EXPECT_EQ(pairs[4], (std::pair<std::string, std::string>{"k=x", "v=1"}));
    // A percent sign needs two hex digits after it; otherwise the whole query fails instead of
    // passing the text through.
    EXPECT_TRUE(std::holds_alternative<GrammarError>(splitQuery("a=%2")));
    EXPECT_TRUE(std::holds_alternative<GrammarError>(splitQuery("a=%zz")));
}

TEST(GrammarTest, ParsesSelectWithAliasesNestedEmbedsAndSpaces)
{
    // Commas inside parentheses belong to the embed, so the top level has four items: two columns,
    // an aliased embed holding a star and a further embed, and an embed without an alias.
    auto parsed = parseSelect(" short_uid , uid,questions:Question(*, answers:Answer(*)),Question( page_index )");
    ASSERT_TRUE(std::holds_alternative<std::vector<SelectItem>>(parsed));
    const auto& items = std::get<std::vector<SelectItem>>(parsed);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, "short_uid");
    EXPECT_EQ(items[2].kind, SelectItem::Kind::Embed);
    EXPECT_EQ(items[2].alias, "questions");
    EXPECT_EQ(items[2].name, "Question");
    ASSERT_EQ(items[2].children.size(), 2u);
    EXPECT_EQ(items[2].children[0].kind, SelectItem::Kind::Star);
    EXPECT_EQ(items[2].children[1].alias, "answers");
    EXPECT_EQ(items[3].children[0].name, "page_index");

    // Besides broken punctuation, this refuses an alias on a plain column (x:y), an embed with
    // nothing inside (Q()), a name starting with a digit, and embeds nested ten deep.
    const char* bad[] = {"",
                         "a,",
                         ",a",
                         "a(b",
                         "a(b))",
                         "x:y",
                         "a b(",
                         "\"a\"",
                         "a;drop",
                         "a)(",
                         "Q()",
                         "1a",
                         "a(b(c(d(e(f(g(h(i(j(k))))))))))"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::holds_alternative<GrammarError>(parseSelect(text)));
    }
}

TEST(GrammarTest, ParsesFiltersOrderPagingAndRejectsWhatItDoesNotKnow)
{
    // The quotes around x,y keep its comma from splitting the list, so the list has two entries.
    // The eq value needs no quotes because it is taken whole. Order, limit and offset are stored
    // apart from the filters, which leaves three filters.
    auto parsed =
        parseQuery("short_uid=eq.A%2CB&uid=in.(%22x%2Cy%22,z)&page_index=is.null&order=created_at.desc.nullslast,uid"
                   "&limit=1000&offset=0",
                   false);
    ASSERT_TRUE(std::holds_alternative<ParsedQuery>(parsed));
    const auto& q = std::get<ParsedQuery>(parsed);
    ASSERT_EQ(q.filters.size(), 3u);
    EXPECT_EQ(q.filters[0].value, "A,B");
    EXPECT_EQ(q.filters[1].op, FilterOp::In);
    EXPECT_EQ(q.filters[1].list, (std::vector<std::string>{"x,y", "z"}));
    EXPECT_EQ(q.filters[2].op, FilterOp::Is);
    ASSERT_EQ(q.order.size(), 2u);
    EXPECT_TRUE(q.order[0].descending);
    // An explicit nullslast is stored as false, which the optional keeps distinct from an order
    // term that says nothing about nulls.
    EXPECT_EQ(q.order[0].nullsFirst, std::optional<bool>(false));
    EXPECT_FALSE(q.order[1].descending);
    EXPECT_EQ(q.limit, 1000);
    EXPECT_EQ(q.offset, 0);

    struct Case
    {
        const char* query;
        bool allowConflict;
    };
    // Unknown or repeated input must be an error and not be skipped, since a dropped filter would
    // widen the set of rows a request touches. The a;b case passes true so that the column name,
    // not the flag, is what gets it refused.
    const Case bad[] = {
        {"Question.page_index=eq.1", false}, // dotted filter
        {"foo=bar", false},                  // no operator
        {"uid=like.x", false},               // unknown operator
        {"uid=is.maybe", false},
        {"uid=in.x,y", false},
        {"uid=in.(\"x)", false},
        {"limit=-1", false},
        {"limit=ten", false},
        {"order=uid.sideways", false},
        {"order=uid.asc.desc", false},
        {"on_conflict=uid", false}, // only on inserts
        {"on_conflict=a;b", true},
        {"select=a&select=b", false},
        {"1abc=eq.1", false},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.query);
        EXPECT_TRUE(std::holds_alternative<GrammarError>(parseQuery(c.query, c.allowConflict)));
    }
    EXPECT_TRUE(std::holds_alternative<ParsedQuery>(parseQuery("on_conflict=answer_on_scan_uid,tag_uid", true)));
}

TEST(GrammarTest, BuildsSqlFromCatalogueNamesWithEveryValueAsParameter)
{
    const Catalogue cat = sampleCatalogue();
    // The filter value decodes to text with a quote and a semicolon, which would change the
    // statement if it were pasted into the SQL.
    auto parsed =
        parseQuery("select=uid,Question(page_index)&short_uid=eq.x%22%3B%20drop%20table%20y&order=created_at.desc"
                   "&limit=5",
                   false);
    ASSERT_TRUE(std::holds_alternative<ParsedQuery>(parsed));
    auto built = buildRead(cat, *cat.table("Template"), std::get<ParsedQuery>(parsed));
    ASSERT_TRUE(std::holds_alternative<Statement>(built));
    const Statement& st = std::get<Statement>(built);
    EXPECT_EQ(st.sql.find("drop"), std::string::npos);
    // The filter value and the limit are the two values in this query.
    ASSERT_EQ(st.params.size(), 2u);
    EXPECT_EQ(*st.params[0], "x\"; drop table y");
    // The embed is tied to the outer row through the foreign key's columns. The primary key uid
    // closes both ORDER BY clauses although the query never asks for it, so rows with equal
    // created_at keep a fixed order and a limit cuts at a predictable place.
    EXPECT_NE(st.sql.find("\"Question\" t1 WHERE t1.\"template_uid\" = t0.\"uid\" ORDER BY t1.\"uid\""),
              std::string::npos);
    EXPECT_NE(st.sql.find("ORDER BY t0.\"created_at\" DESC, t0.\"uid\""), std::string::npos);
}

TEST(GrammarTest, ReportsUnknownColumnsAndUnresolvableEmbeds)
{
    const Catalogue cat = sampleCatalogue();
    struct Case
    {
        const char* table;
        const char* query;
        const char* expected;
    };
    // An unknown column gives the same code from a select, a filter, an order or an embed. Embeds
    // depend on the number of linking keys: none or two is an error, while a single key works from
    // either side.
    const Case cases[] = {
        {"Template", "select=nosuch", "42703/400"},
        {"Template", "nosuch=eq.1", "42703/400"},
        {"Template", "order=nosuch.asc", "42703/400"},
        {"Template", "select=uid,Question(nosuch)", "42703/400"},
        {"Template", "select=uid,ScanPage(uid)", "PGRST200/400"}, // no foreign key between them
        {"Template", "select=uid,Missing(uid)", "PGRST200/400"},  // no such table
        {"Other", "select=uid,Loop(uid)", "PGRST201/300"},        // two foreign keys
        {"Question", "select=uid,Template(short_uid)", "ok"},     // many-to-one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto parsed = parseQuery(c.query, false);
        // Each query must parse, so that a refusal comes from the catalogue lookup and not from
        // the grammar.
        ASSERT_TRUE(std::holds_alternative<ParsedQuery>(parsed));
        EXPECT_EQ(errorCode(buildRead(cat, *cat.table(c.table), std::get<ParsedQuery>(parsed))), c.expected);
    }
}

TEST(GrammarTest, WritesNeedFiltersAndKnownBodyColumns)
{
    const Catalogue cat = sampleCatalogue();
    const Table& t = *cat.table("Template");
    // Without filters, update and delete are refused because they would reach every row; insert
    // accepts the same empty query since it selects no existing rows.
    const ParsedQuery none;
    auto filtered = std::get<ParsedQuery>(parseQuery("uid=eq.x", false));
    EXPECT_EQ(errorCode(buildDelete(cat, t, none, {})), "21000/400");
    EXPECT_EQ(errorCode(buildDelete(cat, t, filtered, {})), "ok");
    EXPECT_EQ(errorCode(buildUpdate(cat, t, none, nlohmann::json{{"short_uid", "x"}}, "{}", {})), "21000/400");
    EXPECT_EQ(errorCode(buildUpdate(cat, t, filtered, nlohmann::json{{"nosuch", 1}}, "{}", {})), "PGRST204/400");
    EXPECT_EQ(errorCode(buildInsert(cat, t, none, nlohmann::json{{"nosuch", 1}}, "{}", {})), "PGRST204/400");
    // One element that is not an object spoils the whole array, even though the first element is
    // good.
    EXPECT_EQ(errorCode(buildInsert(cat, t, none, nlohmann::json::array({{{"uid", "x"}}, 5}), "[]", {})),
              "PGRST102/400");
    EXPECT_EQ(errorCode(buildInsert(cat, t, none, nlohmann::json{{"uid", "x"}}, "{}", {})), "ok");
}

TEST(GrammarTest, MatchesFunctionCallsByParameterNames)
{
    FunctionInfo f{
        "get_answer_marks_by_period",
        {{"p_question_uid", "uuid", false}, {"p_smoothing_type", "text", false}, {"p_jos_short_uids", "text[]", true}},
        true,
        false};
    struct Case
    {
        const char* body;
        const char* expected;
    };
    // Matching goes by parameter names. The third parameter is flagged true and may be left out or
    // sent as null, but a missing unflagged name or an extra one means that no function is found.
    // A body that is not an object fails earlier with a different code.
    const Case cases[] = {
        {R"({"p_question_uid":"x","p_smoothing_type":"Q"})", "ok"},
        {R"({"p_question_uid":"x","p_smoothing_type":"Q","p_jos_short_uids":null})", "ok"},
        {R"({"p_question_uid":"x"})", "PGRST202/404"},
        {R"({"p_question_uid":"x","p_smoothing_type":"Q","extra":1})", "PGRST202/404"},
        {R"([1])", "PGRST102/400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(errorCode(buildRpc(f, nlohmann::json::parse(c.body), c.body)), c.expected);
    }
    // The body is written with b first, but nlohmann::json keeps its keys sorted, so the message
    // lists a before b.
    auto e = functionNotFound("f", nlohmann::json{{"b", 1}, {"a", 2}});
    EXPECT_EQ(e.body["message"], "Could not find the function public.f(a, b) in the schema cache");
}

TEST(GrammarTest, NormalisesStorageKeysAndRefusesEscapes)
{
    struct Case
    {
        const char* key;
        std::optional<std::string> expected;
    };
    // Surplus slashes are dropped, so "/x//y/" becomes "x/y", and a key with nothing left is
    // refused. A segment that is exactly "." or ".." is refused and not resolved, while dots
    // within a longer segment such as "..b" are ordinary.
    const Case cases[] = {
        {"/x//y/", "x/y"},
        {"/a/hospital_logo.png", "a/hospital_logo.png"},
        {"common/hospital_logo_default.png", "common/hospital_logo_default.png"},
        {"a/../b", std::nullopt},
        {"..", std::nullopt},
        {"a/./b", std::nullopt},
        {"a\\b", std::nullopt},
        {"a\nb", std::nullopt},
        {"///", std::nullopt},
        {"", std::nullopt},
        {"a/..b/c.", "a/..b/c."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(normaliseStorageKey(c.key), c.expected);
    }
    // The longest accepted key here has 1024 characters; one more is refused.
    EXPECT_TRUE(normaliseStorageKey(std::string(1024, 'k')));
    EXPECT_FALSE(normaliseStorageKey(std::string(1025, 'k')));
}

TEST(GrammarTest, RefusesStorageKeysThatAreNotUtf8)
{
    EXPECT_TRUE(normaliseStorageKey("Zażółć/gęślą.png"));
    // The byte 0xff never occurs in UTF-8, and 0xc3 announces a second byte that does not follow.
    EXPECT_FALSE(normaliseStorageKey("a\xff"));
    EXPECT_FALSE(normaliseStorageKey("a\xc3"));
    EXPECT_FALSE(normaliseStorageKey("\xc0\xaf"));     // overlong "/"
    EXPECT_FALSE(normaliseStorageKey("\xed\xa0\x80")); // surrogate
}
