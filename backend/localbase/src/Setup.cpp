/*
 * Prepares the database through the owner's connection: applies SQL files, stores objects and
 * creates users. applySql runs the platform files, then migrations, then optional seeds, and
 * records the SHA-256 of each applied file so that later runs can skip it. An advisory lock lets
 * one run at a time do this. File application and object storage each use a transaction that is
 * rolled back on a database error before the error goes on to the caller.
 */
#include "Setup.h"

#include "Jwt.h"
#include "Pg.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace veskar::localbase {

namespace {

std::string readFile(const std::filesystem::path& file)
{
    // Binary mode keeps line endings as they are, so the hash does not depend on the platform's
    // text conversion.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::filesystem::path> sqlFiles(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> files;
    // A missing folder counts as empty, so a part without files needs no special case.
    if (!std::filesystem::is_directory(dir))
        return files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".sql")
            files.push_back(entry.path());
    // Directory order is unspecified. Sorting is by text, so 10_a.sql runs before 2_b.sql unless
    // numbers are padded.
    std::sort(files.begin(), files.end());
    return files;
}

// Platform and migration files apply once. Seed files are idempotent and apply again when they change.
void applyFile(PgConnection& owner, const std::string& name, const std::filesystem::path& file, bool again)
{
    const std::string text = readFile(file);
    const std::string sum = sha256Hex(text);
    auto r = owner.query("SELECT sha256 FROM localbase.applied_sql WHERE name = $1", {name});
    if (r.rows()) {
        if (r.text(0, 0) == sum)
            return;
        if (!again) {
            std::cerr << "veskar-localbase: " << name << " changed after it was applied; not applied again\n";
            return;
        }
    }
    // The file and its record commit together, so a failed file is tried again next time. A file
    // must not contain its own COMMIT, which would end this transaction early.
    owner.exec("BEGIN");
    try {
        owner.exec(text);
        owner.query("INSERT INTO localbase.applied_sql (name, sha256) VALUES ($1, $2) "
                    "ON CONFLICT (name) DO UPDATE SET sha256 = EXCLUDED.sha256, applied_at = now()",
                    {name, sum});
        owner.exec("COMMIT");
    } catch (const PgError& e) {
        // Goes straight to libpq, which reports failure without throwing, so the file's own error
        // is the one passed on.
        PQclear(PQexec(owner.raw(), "ROLLBACK"));
        throw std::runtime_error(name + ": " + e.sqlstate + " " + e.message);
    }
    // Settings a file made for its session (search_path, role) must not leak into the next one.
    owner.exec("RESET ALL; RESET ROLE; RESET SESSION AUTHORIZATION");
    std::cerr << "veskar-localbase: applied " << name << "\n";
}

} // namespace

void applySql(PgConnection& owner, const std::filesystem::path& sqlDir, bool seed)
{
    if (!std::filesystem::is_directory(sqlDir))
        throw std::runtime_error("no SQL folder at " + sqlDir.string());
    // Sub-commands may run beside each other and beside the server (tests make accounts in parallel):
    // two GRANT/REVOKE on one catalogue row at once fail with "tuple concurrently updated".
    owner.exec("SELECT pg_advisory_lock(7305214)");
    struct Unlock
    {
        PgConnection& connection;
        // Runs on exceptions too, and uses PQexec because a throwing destructor would end the
        // program.
        ~Unlock() { PQclear(PQexec(connection.raw(), "SELECT pg_advisory_unlock(7305214)")); }
    } unlock{owner};
    // Done under the lock, as two sessions can collide even with IF NOT EXISTS.
    owner.exec("CREATE SCHEMA IF NOT EXISTS localbase; REVOKE ALL ON SCHEMA localbase FROM PUBLIC; "
               "CREATE TABLE IF NOT EXISTS localbase.applied_sql (name text PRIMARY KEY, sha256 text NOT NULL, "
               "applied_at timestamptz NOT NULL DEFAULT now())");
    // Migrations may build on the platform files. The folder is part of the recorded name, so
    // platform/001.sql and migrations/001.sql are separate entries.
    for (const char* part : {"platform", "migrations"})
        for (const auto& file : sqlFiles(sqlDir / part))
            applyFile(owner, std::string(part) + "/" + file.filename().string(), file, false);
    if (seed)
        for (const auto& file : sqlFiles(sqlDir / "seed"))
            applyFile(owner, "seed/" + file.filename().string(), file, true);
}

// Writes metadata and bytes to two tables in one transaction, so neither is replaced without the
// other.
void putObject(PgConnection& owner, const std::string& bucket, const std::string& key, const std::string& bytes,
               const std::string& mimeType, const std::string& cacheControl)
{
    owner.exec("BEGIN");
    try {
        // DO UPDATE makes RETURNING give the id for a new and an existing object alike; DO NOTHING
        // would return no row on a conflict. The eTag value includes its double quotes.
        auto r = owner.query(
            "INSERT INTO storage.objects (bucket_id, name, owner, metadata) VALUES ($1, $2, NULL, "
            "jsonb_build_object('size', $3::bigint, 'mimetype', $4::text, 'cacheControl', $5::text, 'eTag', $6::text, "
            "'lastModified', to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'))) "
            "ON CONFLICT (bucket_id, name) DO UPDATE SET metadata = EXCLUDED.metadata, updated_at = now() "
            "RETURNING id::text",
            {bucket, key, std::to_string(bytes.size()), mimeType, cacheControl, "\"" + md5Hex(bytes) + "\""});
        // The bytes go as a binary parameter, since text form would stop at the first zero byte.
        owner.query("INSERT INTO local_gateway.object_data (object_id, data) VALUES ($1::uuid, $2::bytea) "
                    "ON CONFLICT (object_id) DO UPDATE SET data = EXCLUDED.data",
                    {r.text(0, 0), Param(bytes, true)});
        owner.exec("COMMIT");
    } catch (...) {
        PQclear(PQexec(owner.raw(), "ROLLBACK"));
        throw;
    }
}

std::string createUser(PgConnection& owner, const std::string& email, const std::string& password)
{
    // The database hashes the password, so the table gets the bcrypt result and not the password.
    // The e-mail is marked confirmed at once.
    auto r = owner.query("INSERT INTO auth.users (email, encrypted_password, email_confirmed_at) "
                         "VALUES ($1, extensions.crypt($2, extensions.gen_salt('bf', 10)), now()) RETURNING id::text",
                         {email, password});
    return r.text(0, 0);
}

std::string guessMimeType(const std::filesystem::path& file)
{
    std::string ext = file.extension().string();
    // Lower case first, so SCAN.PDF is recognised; the cast keeps tolower defined for bytes above
    // 127.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".png")
        return "image/png";
    if (ext == ".pdf")
        return "application/pdf";
    if (ext == ".json")
        return "application/json";
    if (ext == ".txt")
        return "text/plain";
    if (ext == ".zip")
        return "application/zip";
    // Judged by extension alone, so unknown or missing ones end here.
    return "application/octet-stream";
}

} // namespace veskar::localbase
