#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace veskar::localbase::testing {

struct Reply
{
    int status = 0;
    std::string body;
    httplib::Headers headers;
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
    std::string code() const; // the body's "code" as text, or ""
};

struct Session
{
    std::string accessToken;
    std::string refreshToken;
    std::string userId;
};

struct PublishedTemplate
{
    std::string uid;
    std::string shortUid;
    std::vector<std::vector<std::string>> answersByPage; // answer uids of each page
    std::vector<std::string> openAnswers;                // answer uids of open questions
};

// Talks to the server the localbase fixture started (VESKAR_LOCALBASE_JSON, or the path compiled in).
class LocalbaseClient
{
public:
    // nullopt when no server runs (then tests skip).
    static std::optional<LocalbaseClient> fromFixture();
    static std::optional<LocalbaseClient> fromFile(const std::string& localbaseJson);

    Reply send(const std::string& method, const std::string& target, const std::string& body = std::string(),
               httplib::Headers headers = {}) const;
    // apikey plus, when token is not empty, the bearer token.
    httplib::Headers headers(const std::string& token) const;

    Reply get(const std::string& target, const std::string& token, httplib::Headers extra = {}) const;
    Reply post(const std::string& target, const std::string& body, const std::string& token,
               httplib::Headers extra = {}) const;
    Reply patch(const std::string& target, const std::string& body, const std::string& token,
                httplib::Headers extra = {}) const;
    Reply del(const std::string& target, const std::string& token, httplib::Headers extra = {},
              const std::string& body = std::string()) const;
    Reply rpc(const std::string& function, const nlohmann::json& body, const std::string& token,
              httplib::Headers extra = {}) const;
    // Key order kept, as the app sends it.
    Reply rpc(const std::string& function, const nlohmann::ordered_json& body, const std::string& token,
              httplib::Headers extra = {}) const;

    Session signIn(const std::string& email, const std::string& password) const;
    Session signInA() const { return signIn("anna.nowak@szpital-a.test", "Veskar-test-A1"); }
    Session signInB() const { return signIn("piotr.lis@szpital-b.test", "Veskar-test-B2"); }
    Session signInC() const { return signIn("nowy@szpital-c.test", "Veskar-test-C3"); }

    // Publishes a template the way the creator does: short uid, PDF upload, insert_template_complete.
    // pages x questionsPerPage closed questions with answersPerQuestion answers each, plus one open
    // question on the last page when withOpen.
    PublishedTemplate publish(const Session& s, int pages, int questionsPerPage, int answersPerQuestion, bool withOpen,
                              const std::string& surveyType = "standard") const;
    // Uploads a page image and returns its path in TemplateFile.
    std::string uploadPageImage(const Session& s) const;

    std::string url;
    std::string anonKey;
    std::string database;  // owner conninfo of the server's cluster
    std::string jwtSecret; // from the data folder, to make expired or foreign tokens

private:
    std::string m_host;
    int m_port = 0;
};

// A veskar-localbase serve process of its own on a data folder (port chosen by the server);
// killed when still running at destruction.
class ServerProcess
{
public:
    ServerProcess(const std::string& exe, const std::string& sqlDir, const std::string& dataDir, bool seed,
                  std::vector<std::string> extraArgs = {});
    ~ServerProcess();
    std::optional<LocalbaseClient> waitReady();
    // Sends the signal and returns the exit status (-1 when it did not end within a minute).
    int stop(int sig);
    int pid() const { return m_pid; }

private:
    std::string m_data;
    int m_pid = -1;
};

std::string newUuid();
std::string urlEncode(const std::string& text);

} // namespace veskar::localbase::testing
