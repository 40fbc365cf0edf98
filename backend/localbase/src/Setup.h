#pragma once

#include <filesystem>
#include <string>

namespace veskar::localbase {

class PgConnection;

// Applies the SQL folder: the local shim (platform/) first, then the numbered migrations not yet
// applied, and with seed the seed files (idempotent; applied again when changed). Applied files are recorded in
// localbase.applied_sql.
void applySql(PgConnection& owner, const std::filesystem::path& sqlDir, bool seed);

// Writes an object as the database owner, past the storage policies (seed, administrators).
void putObject(PgConnection& owner, const std::string& bucket, const std::string& key, const std::string& bytes,
               const std::string& mimeType, const std::string& cacheControl = "max-age=3600");

// Returns the new user's id.
std::string createUser(PgConnection& owner, const std::string& email, const std::string& password);

std::string guessMimeType(const std::filesystem::path& file);

} // namespace veskar::localbase
