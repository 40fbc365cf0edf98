#pragma once

#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace veskar::sqltest {

using Json = nlohmann::json;
using Param = std::optional<std::string>;
using Params = std::vector<Param>;

// Outcome of one statement: its rows as texts, or the SQLSTATE and message of its error.
struct Result
{
    std::string sqlstate; // empty on success
    std::string message;
    std::vector<std::vector<std::optional<std::string>>> rows;
    long affected = 0;

    bool ok() const { return sqlstate.empty(); }
    // Text of row r, column c; "<null>" for SQL NULL.
    std::string text(size_t r = 0, size_t c = 0) const;
    Json json(size_t r = 0, size_t c = 0) const { return Json::parse(text(r, c)); }
};

class Db
{
public:
    explicit Db(const std::string& conninfo);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    Result exec(const std::string& sql, const Params& params = {});
    // As the gateway does: one transaction under role authenticated with the user's claims
    // (anon when user is empty). Commits on success, rolls back on error.
    Result asUser(const std::string& user, const std::string& sql, const Params& params = {});
    // Opens the transaction and sets role and claims, leaving it open.
    void beginAs(const std::string& user);
    void send(const std::string& sql, const Params& params); // asynchronous statement
    Result receive();
    int backendPid() const { return PQbackendPID(conn_); }
    PGconn* raw() { return conn_; }

private:
    PGconn* conn_ = nullptr;
};

// The shared cluster's database: owner (superuser) and gateway (authenticator) connections.
Db& owner();
Db& gateway();
std::string connectionString(const std::string& role);
std::string connectionString(const std::string& role, const std::string& database);
// Applies every .sql file of a folder (platform, migrations, seed) in name order, each in one transaction.
void applyFolder(Db& db, const std::string& folder);

std::string newUuid();
// A fresh account (trigger makes its "User" row); returns its id.
std::string newUser();
// Calls a function as a user with a JSON object of named arguments, as the REST layer does.
Result rpc(const std::string& user, const std::string& function, const Json& args);
Result rpc(Db& db, const std::string& function, const Json& args, bool inOpenTransaction);
std::string rpcSql(const std::string& function, const Json& args, Params& params);
// Metadata row in storage.objects written as the database owner.
void putObject(const std::string& bucket, const std::string& name);

struct TemplateFixture
{
    std::string uid;
    std::string shortUid;
    std::vector<std::vector<std::string>> answersByPage; // answer uids of each page
    std::vector<std::string> questionUids;               // in question_number order
    std::vector<std::vector<std::string>> answersByQuestion;
    std::string openAnswerUid; // the open question's answer, or empty
};

// Payload of a valid template: a numeric scale of `answers` boxes plus an open question on the last
// page, and a label question on each further page.
Json templatePayload(const std::string& user, const std::string& shortUid, const std::string& type, int pages,
                     int answers = 3);
Json questionsPayload(int pages, int answers = 3);
// Publishes through get_next_short_uid and insert_template_complete.
TemplateFixture publishTemplate(const std::string& user, const std::string& type = "standard", int pages = 1,
                                bool active = true);
std::string newJos(const std::string& user, const std::string& name);
// An uploaded page image of the user; returns its path.
std::string newPageImage(const std::string& user);
// One element per answer uid: a box and the given mark (null when marks is shorter).
Json answersFor(const std::vector<std::string>& answerUids, const std::vector<Json>& marks = {});
Json saveArgs(const std::string& requestUid, int pageIndex, const Json& copyUid, const std::string& jos,
              const std::string& templateShort, const std::string& filePath, const Json& answers,
              const Json& completionDate);
// Creates a print batch and returns the copy uids.
std::vector<std::string> printBatch(const std::string& user, const std::string& templateShort, int copies);

} // namespace veskar::sqltest
