/*
 * Checks the database that the seed and migration scripts produce: accounts and logos, the objects
 * added to the platform's schemas, access rights, and how times and login claims are read. Most
 * tests compare two views, with gateway().asUser() showing what a signed-in or anonymous caller
 * gets and owner() reading catalogues and tables directly. The function and table lists at the top
 * are shared by the access tests and must follow the schema. One test builds a second database in
 * the same cluster and compares its catalogue before and after the migrations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include "PgCluster.h"
#include "SqlTestSupport.h"

using namespace veskar::sqltest;

namespace {

// Ids of the three seeded accounts. They also name the folders of the logos in storage, so the
// seed and these constants must agree.
const char* const kA = "a0000000-0000-4000-8000-00000000000a";
const char* const kB = "b0000000-0000-4000-8000-00000000000b";
const char* const kC = "c0000000-0000-4000-8000-00000000000c";

// Names of the functions open to signed-in users. Order is free, because the comparison sorts a
// copy. A new public function has to be added here, and the literal counts of 11 further down
// change with it.
const std::vector<std::string> kFunctions = {"get_next_short_uid",
                                             "insert_template_complete",
                                             "create_linked_print_batch",
                                             "save_scan_page_with_answers",
                                             "correct_scan_answer",
                                             "get_answer_marks_by_period",
                                             "insert_jos",
                                             "list_jos_for_template",
                                             "get_template_scan_counts_by_year_quarter",
                                             "get_survey_export_manifest",
                                             "get_survey_export_page_answers"};

// Tables in the public schema that must refuse an anonymous caller outright.
const std::vector<std::string> kTables = {"User",     "JOS",          "Template",  "Question",       "Answer",
                                          "ScanPage", "AnswerOnScan", "AnswerTag", "AnswerOnScanTag"};

} // namespace

TEST(SeedTest, AccountsSignInWithTheirOwnPasswordOnly)
{
    struct Case
    {
        const char* email;
        const char* password;
        const char* id;
        // Concerns the password alone. The row is found by e-mail, so the id is expected even
        // where the password is wrong.
        bool matches;
    };
    const Case cases[] = {
        {"anna.nowak@szpital-a.test", "Veskar-test-A1", kA, true},
        {"piotr.lis@szpital-b.test", "Veskar-test-B2", kB, true},
        {"nowy@szpital-c.test", "Veskar-test-C3", kC, true},
        {"ANNA.NOWAK@szpital-a.test", "Veskar-test-A1", kA, true}, // e-mail lookup ignores case
        {"anna.nowak@szpital-a.test", "Veskar-test-B2", kA, false},
        {"anna.nowak@szpital-a.test", "veskar-test-a1", kA, false},
        {"piotr.lis@szpital-b.test", "", kB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.email) + " / " + c.password);
        // Passing the stored hash to crypt() as the salt makes it hash the given password with the
        // same salt and cost, so equal results mean the password fits. The empty password is
        // excluded from the last column because position() finds an empty string at 1 in any text,
        // which would look like a leaked password.
        const auto r = gateway().exec(
            "SELECT id, extensions.crypt($2, encrypted_password) = encrypted_password, "
            "       encrypted_password LIKE '$2a$10$%', position($2 IN encrypted_password) > 0 AND $2 <> '' "
            "FROM auth.users WHERE lower(email) = lower($1)",
            {c.email, c.password});
        ASSERT_TRUE(r.ok()) << r.message;
        // A single row also shows that no two accounts differ only in the letter case of their
        // e-mail.
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.text(0, 0), c.id);
        EXPECT_EQ(r.text(0, 1), c.matches ? "t" : "f");
        EXPECT_EQ(r.text(0, 2), "t"); // bcrypt, cost 10
        EXPECT_EQ(r.text(0, 3), "f"); // never the password itself
    }
}

TEST(SeedTest, OrganisationsUnitsAndLogos)
{
    struct Case
    {
        const char* user;
        const char* name;
        // Units as short uid and name, joined in order of creation. An account without units gives
        // "<null>", since string_agg over no rows is NULL and not an empty string.
        const char* units;
        const char* logo; // object names the user can read in bucket Users
    };
    const Case cases[] = {
        {kA, "Szpital Testowy A", "A0000001:Bez jednostki,A0000002:Oddział Chirurgii Ogólnej,A0000003:Izba Przyjęć",
         "a0000000-0000-4000-8000-00000000000a/hospital_logo.png,common/hospital_logo_default.png"},
        {kB, "Szpital Testowy B", "B0000001:Bez jednostki,B0000002:Oddział Pediatrii",
         "b0000000-0000-4000-8000-00000000000b/hospital_logo.png,common/hospital_logo_default.png"},
        {kC, "", "<null>", "common/hospital_logo_default.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        // This query and the next two name no user. They give the expected text only if the
        // database itself limits the rows to those of the caller.
        EXPECT_EQ(gateway().asUser(c.user, "SELECT name FROM \"User\"").text(), c.name);
        EXPECT_EQ(gateway()
                      .asUser(c.user,
                              "SELECT string_agg(short_uid || ':' || name, ',' ORDER BY created_at) FROM \"JOS\"")
                      .text(),
                  c.units);
        EXPECT_EQ(gateway()
                      .asUser(c.user, "SELECT string_agg(name, ',' ORDER BY name) FROM storage.objects "
                                      "WHERE bucket_id = 'Users'")
                      .text(),
                  c.logo);
    }
    // Real PNG bytes of 1500 x 300, and B's differ from A's.
    const auto png = owner().exec(
        "SELECT o.name, substr(d.data, 1, 8) = '\\x89504e470d0a1a0a'::bytea, "
        "       get_byte(d.data, 18) * 256 + get_byte(d.data, 19), get_byte(d.data, 22) * 256 + get_byte(d.data, 23), "
        "       md5(d.data), (o.metadata ->> 'size')::int = octet_length(d.data), o.metadata ->> 'mimetype' "
        "FROM storage.objects o JOIN local_gateway.object_data d ON d.object_id = o.id "
        "WHERE o.bucket_id = 'Users' ORDER BY o.name");
    // Sorted by name, the rows are A's logo, B's logo and the default one under common/. The index
    // comparisons below depend on that order.
    ASSERT_EQ(png.rows.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The first eight bytes are the signature that every PNG file starts with.
        EXPECT_EQ(png.text(i, 1), "t");
        // A PNG header stores the width as a big-endian number in bytes 16 to 19 and the height in
        // bytes 20 to 23. The query reads the two low bytes of each, enough for values up to
        // 65535: 1500 is 5 * 256 + 220.
        EXPECT_EQ(png.text(i, 2), "1500");
        // From 1 * 256 + 44.
        EXPECT_EQ(png.text(i, 3), "300");
        // The size recorded in the metadata equals the length of the stored bytes.
        EXPECT_EQ(png.text(i, 5), "t");
        EXPECT_EQ(png.text(i, 6), "image/png");
    }
    EXPECT_EQ(png.text(0, 4), png.text(2, 4)); // A = default
    EXPECT_NE(png.text(1, 4), png.text(0, 4)); // B tinted
}

TEST(SeedTest, RunningTheSeedAgainChangesNothing)
{
    // The counts reveal added or lost rows. The hash reveals a rewritten account: hashing the same
    // password again with a new salt would give different text, even though signing in would still
    // work.
    const auto before = owner().exec("SELECT (SELECT count(*) FROM auth.users), (SELECT count(*) FROM \"JOS\"), "
                                     "(SELECT count(*) FROM storage.objects), "
                                     "(SELECT encrypted_password FROM auth.users WHERE id = $1)",
                                     {kA});
    // Accounts come first, then the logos filed under their ids.
    for (const char* file : {"/seed/0001_accounts.sql", "/seed/0002_logos.sql"}) {
        std::ifstream in(std::string(VESKAR_SQL_DIR) + file);
        std::stringstream sql;
        sql << in.rdbuf();
        // Run as one transaction, so the script takes effect as a whole.
        const auto r = owner().exec("BEGIN;\n" + sql.str() + "\nCOMMIT;");
        ASSERT_TRUE(r.ok()) << file << ": " << r.message;
    }
    const auto after = owner().exec("SELECT (SELECT count(*) FROM auth.users), (SELECT count(*) FROM \"JOS\"), "
                                    "(SELECT count(*) FROM storage.objects), "
                                    "(SELECT encrypted_password FROM auth.users WHERE id = $1)",
                                    {kA});
    // Compares all four columns at once.
    EXPECT_EQ(before.rows, after.rows);
}

TEST(SchemaTest, MigrationsTouchOnlyWhatTheHostedBackendAllows)
{
    // A second database of the same cluster: the platform shim must tolerate existing roles.
    ASSERT_TRUE(owner().exec("CREATE DATABASE veskar_hosted_like").ok());
    // Names of the catalogue objects before and after the migrations. As sets they can be compared
    // without regard to the order in which the catalogue returns them.
    std::set<std::string> before, after;
    {
        // The inner block closes this connection before DROP DATABASE below, which PostgreSQL
        // refuses while a session is still connected to the database.
        Db db(connectionString(PgCluster::superuser, "veskar_hosted_like"));
        // Turns catalogue entries into readable lines. Schemas and extensions are listed for the
        // whole database, the other kinds only within auth and storage, so tables and functions
        // added to public do not appear. Internal triggers, such as those behind foreign keys, are
        // left out.
        const std::string catalogue =
            "SELECT 'schema ' || nspname FROM pg_namespace "
            "UNION ALL SELECT 'extension ' || extname FROM pg_extension "
            "UNION ALL SELECT 'relation ' || n.nspname || '.' || c.relname FROM pg_class c "
            "  JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname IN ('auth', 'storage') "
            "UNION ALL SELECT 'function ' || n.nspname || '.' || p.proname FROM pg_proc p "
            "  JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname IN ('auth', 'storage') "
            "UNION ALL SELECT 'trigger ' || t.tgname || ' on ' || t.tgrelid::regclass FROM pg_trigger t "
            "  JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
            "  WHERE n.nspname IN ('auth', 'storage') AND NOT t.tgisinternal "
            "UNION ALL SELECT 'policy ' || p.polname || ' on ' || p.polrelid::regclass FROM pg_policy p "
            "  JOIN pg_class c ON c.oid = p.polrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
            "  WHERE n.nspname IN ('auth', 'storage')";
        // The platform part stands for what already exists on the host, so the first snapshot must
        // be taken after it and before the migrations.
        applyFolder(db, "platform");
        for (const auto& row : db.exec(catalogue).rows)
            before.insert(*row[0]);
        applyFolder(db, "migrations");
        for (const auto& row : db.exec(catalogue).rows)
            after.insert(*row[0]);
    }
    owner().exec("DROP DATABASE veskar_hosted_like");
    std::set<std::string> added;
    for (const auto& x : after) {
        if (!before.count(x))
            added.insert(x);
    }
    // Adding is not the only way to disturb the platform: everything present before must still be
    // there.
    for (const auto& x : before)
        EXPECT_TRUE(after.count(x)) << "removed: " << x;
    // The complete list of permitted additions. A migration that adds a policy or trigger in auth
    // or storage, a schema or an extension fails here until it is entered. The names are compared
    // as text, so renaming a policy counts as one removed and one added.
    const std::set<std::string> expected = {
        "schema app_private",
        "trigger on_auth_user_created on auth.users",
        "policy Users: read own and default logo on storage.objects",
        "policy Users: upload own logo on storage.objects",
        "policy Users: replace own logo on storage.objects",
        "policy Users: remove own logo on storage.objects",
        "policy TemplateFile: read own folders on storage.objects",
        "policy TemplateFile: upload own files on storage.objects",
        "policy TemplateFile: replace unused page images on storage.objects",
        "policy TemplateFile: remove unused own files on storage.objects",
    };
    EXPECT_EQ(added, expected);
    // No extension: the hosted backend's may live elsewhere or be missing.
    for (const auto& file : std::filesystem::directory_iterator(std::string(VESKAR_SQL_DIR) + "/migrations")) {
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        // A plain, case-sensitive search of the file's text, so one of these words in an SQL
        // comment fails the test as well.
        for (const char* word : {"EXTENSION", "extensions.", "crypt(", "gen_salt", "local_gateway", "authenticator"}) {
            EXPECT_EQ(text.str().find(word), std::string::npos) << file.path() << " uses " << word;
        }
        // PostgREST caches the schema and reloads it on this notification. Without it, new or
        // changed functions could stay unknown to the API after a migration.
        EXPECT_NE(text.str().find("NOTIFY pgrst, 'reload schema';"), std::string::npos) << file.path();
    }
}

TEST(SchemaTest, NewAccountGetsAnEmptyOrganisationRow)
{
    // Nothing here inserts into "User". The row comes into being with the account, and its name is
    // empty rather than null.
    const auto user = newUser();
    const auto r = gateway().asUser(user, "SELECT uid, name FROM \"User\"");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.text(0, 0), user);
    EXPECT_EQ(r.text(0, 1), "");
    // Deleting the account removes its organisation in one statement.
    ASSERT_TRUE(owner().exec("DELETE FROM auth.users WHERE id = $1", {user}).ok());
    // Read as owner, so the zero means that the row is gone and not merely hidden from the caller.
    EXPECT_EQ(owner().exec("SELECT count(*) FROM \"User\" WHERE uid = $1", {user}).text(), "0");
}

TEST(SchemaTest, AnonReachesNoTableAndNoFunction)
{
    for (const auto& table : kTables) {
        SCOPED_TRACE(table);
        // An empty user stands for nobody signed in. The error code matters: a row policy alone
        // would return an empty result without error, while 42501 shows that the table itself is
        // closed.
        EXPECT_EQ(gateway().asUser("", "SELECT * FROM public.\"" + table + "\"").sqlstate, "42501");
    }
    for (const auto& fn : kFunctions) {
        SCOPED_TRACE(fn);
        // Asks the catalogue for the privilege instead of calling the function, so no valid
        // arguments are needed for each one.
        const auto r = gateway().asUser(
            "",
            "SELECT has_function_privilege('anon', p.oid, 'EXECUTE') FROM pg_proc p "
            "JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = 'public' AND p.proname = $1",
            {fn});
        // One row per name. None would mean a misspelt or dropped function, several an overload.
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.text(), "f");
    }
    // One real call, to show that the missing privilege also takes effect on the path clients use.
    EXPECT_EQ(rpc("", "get_next_short_uid", Json::object()).sqlstate, "42501");
}

TEST(SchemaTest, ExactlyTheElevenFunctionsAreCallableBySignedInUsers)
{
    // One function per name (no overloads), and nothing else in public (pgcrypto lives elsewhere).
    const auto r =
        owner().exec("SELECT string_agg(p.proname, ',' ORDER BY p.proname), count(*), count(DISTINCT p.proname) "
                     "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                     "WHERE n.nspname = 'public' AND has_function_privilege('authenticated', p.oid, 'EXECUTE')");
    // Sorted in a copy to match the ORDER BY of the query. Function names have PostgreSQL's type
    // name, which sorts by bytes as std::sort does here.
    auto expected = kFunctions;
    std::sort(expected.begin(), expected.end());
    std::string joined;
    for (const auto& f : expected)
        joined += (joined.empty() ? "" : ",") + f;
    EXPECT_EQ(r.text(0, 0), joined);
    // The total and the number of distinct names agree only if no function has a second signature.
    // An extra function in public that signed-in users may execute would raise both.
    EXPECT_EQ(r.text(0, 1), "11");
    EXPECT_EQ(r.text(0, 2), "11");
}

TEST(SchemaTest, SignedInUsersCannotWriteAroundTheFunctions)
{
    const auto user = newUser();
    // Direct writes that would bypass the functions, and reads of internal schemas. The updates
    // and deletes have no WHERE on purpose: a row policy would merely make them touch no rows and
    // succeed, so 42501 shows that the right itself is missing. Setting uid to itself changes
    // nothing and must still be refused, because the right is checked per column.
    const std::string statements[] = {
        "INSERT INTO \"Template\" (owner_uid, short_uid, title, survey_type) VALUES (auth.uid(), 'ZZZZZZ', 't', "
        "'standard')",
        "INSERT INTO \"JOS\" (short_uid, user_uid, name) VALUES ('ZZZZZZZZ', auth.uid(), 'x')",
        "INSERT INTO \"User\" (uid) VALUES (gen_random_uuid())",
        "UPDATE \"User\" SET uid = uid",
        "UPDATE \"User\" SET created_at = now()",
        "DELETE FROM \"User\"",
        "UPDATE \"AnswerOnScan\" SET is_mark = true",
        "DELETE FROM \"ScanPage\"",
        "DELETE FROM \"Template\"",
        "UPDATE \"AnswerTag\" SET name = 'x'",
        "SELECT * FROM app_private.\"TemplateShortUid\"",
        "SELECT * FROM app_private.\"ScanSaveRequest\"",
        "SELECT * FROM app_private.\"PrintBatch\"",
        "SELECT * FROM auth.users",
        "SELECT * FROM auth.refresh_tokens",
        "SELECT * FROM local_gateway.object_data",
        "SELECT app_private.random_code(6)",
        "INSERT INTO storage.buckets (id, name) VALUES ('x', 'x')",
    };
    for (const auto& sql : statements) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(gateway().asUser(user, sql).sqlstate, "42501");
    }
    // The one column a user may change.
    const auto renamed = gateway().asUser(user, "UPDATE \"User\" SET name = 'Szpital' WHERE uid = $1", {user});
    EXPECT_TRUE(renamed.ok()) << renamed.message;
    // Success alone would not prove much, since an update that matches no visible row also
    // succeeds. One affected row shows that the name was changed.
    EXPECT_EQ(renamed.affected, 1);
}

TEST(SchemaTest, TimesLeaveTheDatabaseInUtcAndPageDatesWithoutZone)
{
    // to_json writes a timestamptz in the session's time zone with its offset, and a plain
    // timestamp without one. That is why the session must run in UTC for clients to receive
    // +00:00.
    const auto r = gateway().asUser(kA, "SELECT current_setting('TimeZone'), "
                                        "to_json('2024-05-06T10:00:00.123456Z'::timestamptz)::text, "
                                        "to_json('2024-05-06T00:00:00.000'::timestamp)::text");
    EXPECT_EQ(r.text(0, 0), "UTC");
    // Microseconds survive in full.
    EXPECT_EQ(r.text(0, 1), "\"2024-05-06T10:00:00.123456+00:00\"");
    // A fraction of zero is dropped, so .000 does not come back and clients must not expect it.
    EXPECT_EQ(r.text(0, 2), "\"2024-05-06T00:00:00\"");
}

TEST(SchemaTest, ClaimFunctionsReadTheTransactionsClaims)
{
    struct Case
    {
        const char* name;
        // An optional: without a value the setting is never touched, while an empty string sets it
        // to empty. Both have to be read as no claims.
        Param claims;
        Param sub;
        const char* uid;
        const char* role;
        // Not the text sent in but the parsed value printed again, hence the space after each
        // colon and comma.
        const char* jwt;
    };
    // In the second case the two sources disagree. The separate sub setting decides the uid,
    // giving B, while the role and the full claims still come from the JSON, which names A.
    const Case cases[] = {
        {"claims only", R"({"sub":"a0000000-0000-4000-8000-00000000000a","role":"authenticated"})", "", kA,
         "authenticated", R"({"sub": "a0000000-0000-4000-8000-00000000000a", "role": "authenticated"})"},
        {"the sub setting wins", R"({"sub":"a0000000-0000-4000-8000-00000000000a","role":"authenticated"})", kB, kB,
         "authenticated", R"({"sub": "a0000000-0000-4000-8000-00000000000a", "role": "authenticated"})"},
        {"anon key", R"({"role":"anon"})", "", "<null>", "anon", R"({"role": "anon"})"},
        {"nothing set", std::nullopt, std::nullopt, "<null>", "<null>", "{}"},
        {"empty settings", "", "", "<null>", "<null>", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection for each case. Once a session has used a custom setting, it reads as an
        // empty string afterwards even when set only for a transaction, so on a shared connection
        // the case with nothing set would no longer test that.
        Db db(connectionString("authenticator"));
        // The third argument of set_config limits the value to the current transaction. Without an
        // open one it would be gone before the SELECT below runs.
        db.exec("BEGIN");
        if (c.claims)
            db.exec("SELECT set_config('request.jwt.claims', $1, true)", {c.claims});
        if (c.sub)
            db.exec("SELECT set_config('request.jwt.claim.sub', $1, true)", {c.sub});
        const auto r = db.exec("SELECT auth.uid(), auth.role(), auth.jwt()::text");
        // Ends the transaction before the checks; the result has already been fetched.
        db.exec("ROLLBACK");
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(r.text(0, 0), c.uid);
        EXPECT_EQ(r.text(0, 1), c.role);
        EXPECT_EQ(r.text(0, 2), c.jwt);
    }
}
