/*
 * Gives tests an HTTP client for a running server and a way to start and stop that server as a
 * child process. ServerProcess spawns the executable, and waitReady polls for localbase.json in
 * the data directory, from which fromFile builds a client. The request helpers all go through
 * send, which opens its own connection, so a client holds settings but no open socket. signIn
 * supplies the Session that uploadPageImage and publish need. Those three throw on an unexpected
 * reply, while plain requests hand back the Reply for the test to judge.
 */
#include "LocalbaseClient.h"

#include "Jwt.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

#ifndef VESKAR_LOCALBASE_JSON
#define VESKAR_LOCALBASE_JSON ""
#endif

namespace veskar::localbase::testing {

using nlohmann::json;

// A code that is not a string is returned in its dumped JSON form, and a body without a code gives
// an empty string, so tests can compare without checking types first.
std::string Reply::code() const
{
    const auto j = json();
    if (j.is_object() && j.contains("code"))
        return j["code"].is_string() ? j["code"].get<std::string>() : j["code"].dump();
    return std::string();
}

std::string newUuid()
{
    std::string b = randomBytes(16);
    // Sets the version 4 UUID marks: the high half of byte 6 becomes 4 and the top two bits of
    // byte 8 become 10, so 0xff turns into 0x4f and 0xbf.
    b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[(static_cast<unsigned char>(b[i]) >> 4) & 15];
        out += digits[static_cast<unsigned char>(b[i]) & 15];
    }
    return out;
}

// Works byte by byte, so a multi-byte letter becomes several escapes: "ż" gives %C5%BC. A slash is
// escaped too, so a path has to be encoded one segment at a time.
std::string urlEncode(const std::string& text)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::optional<LocalbaseClient> LocalbaseClient::fromFixture()
{
    // The environment variable wins over the path set at build time, and one that is set but empty
    // counts as unset.
    const char* env = std::getenv("VESKAR_LOCALBASE_JSON");
    return fromFile(env && *env ? env : VESKAR_LOCALBASE_JSON);
}

// Gives nullopt when the file cannot be opened or holds no JSON object, which waitReady takes as
// "not ready yet". Once an object is there, url, anon_key and port are required, while database is
// optional.
std::optional<LocalbaseClient> LocalbaseClient::fromFile(const std::string& localbaseJson)
{
    const std::filesystem::path file = localbaseJson;
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    // The false argument turns exceptions off, so broken text yields a discarded value that the
    // next check catches.
    const json info = json::parse(in, nullptr, false);
    if (!info.is_object())
        return std::nullopt;
    LocalbaseClient c;
    c.url = info["url"].get<std::string>();
    c.anonKey = info["anon_key"].get<std::string>();
    c.database = info.value("database", "");
    c.m_host = "127.0.0.1";
    c.m_port = info["port"].get<int>();
    // The signing secret comes from config.json in the same directory. If that file is absent, the
    // client is still returned, just without the secret.
    std::ifstream config(file.parent_path() / "config.json");
    if (config)
        c.jwtSecret = json::parse(config, nullptr, false).value("jwt_secret", "");
    return c;
}

// An empty token leaves Authorization out, so the request carries the anon key alone.
httplib::Headers LocalbaseClient::headers(const std::string& token) const
{
    httplib::Headers h{{"apikey", anonKey}};
    if (!token.empty())
        h.emplace("Authorization", "Bearer " + token);
    return h;
}

Reply LocalbaseClient::send(const std::string& method, const std::string& target, const std::string& body,
                            httplib::Headers headers) const
{
    httplib::Client client(m_host, m_port);
    client.set_read_timeout(60, 0);
    httplib::Request req;
    req.method = method;
    req.path = target;
    req.headers = std::move(headers);
    req.body = body;
    // JSON is only the default for a body; uploads bring their own Content-Type and keep it.
    if (!body.empty() && !req.has_header("Content-Type"))
        req.set_header("Content-Type", "application/json");
    auto result = client.send(req);
    Reply r;
    // When no response arrives, the caller gets a default Reply and not an exception.
    if (!result)
        return r;
    r.status = result->status;
    r.body = result->body;
    r.headers = result->headers;
    return r;
}

namespace {
// httplib::Headers is a multimap, so emplace adds entries next to those in base and replaces
// nothing.
httplib::Headers merged(httplib::Headers base, const httplib::Headers& extra)
{
    for (const auto& [k, v] : extra)
        base.emplace(k, v);
    return base;
}
} // namespace

Reply LocalbaseClient::get(const std::string& target, const std::string& token, httplib::Headers extra) const
{
    return send("GET", target, std::string(), merged(headers(token), extra));
}
Reply LocalbaseClient::post(const std::string& target, const std::string& body, const std::string& token,
                            httplib::Headers extra) const
{
    return send("POST", target, body, merged(headers(token), extra));
}
Reply LocalbaseClient::patch(const std::string& target, const std::string& body, const std::string& token,
                             httplib::Headers extra) const
{
    return send("PATCH", target, body, merged(headers(token), extra));
}
Reply LocalbaseClient::del(const std::string& target, const std::string& token, httplib::Headers extra,
                           const std::string& body) const
{
    return send("DELETE", target, body, merged(headers(token), extra));
}
Reply LocalbaseClient::rpc(const std::string& function, const nlohmann::json& body, const std::string& token,
                           httplib::Headers extra) const
{
    return post("/rest/v1/rpc/" + function, body.dump(), token, std::move(extra));
}

// ordered_json sends its keys in insertion order, whereas the json overload sends them sorted.
Reply LocalbaseClient::rpc(const std::string& function, const nlohmann::ordered_json& body, const std::string& token,
                           httplib::Headers extra) const
{
    return post("/rest/v1/rpc/" + function, body.dump(), token, std::move(extra));
}

Session LocalbaseClient::signIn(const std::string& email, const std::string& password) const
{
    const Reply r =
        post("/auth/v1/token?grant_type=password", json{{"email", email}, {"password", password}}.dump(), "");
    const auto j = r.json();
    // The status is checked before the fields are read, so a refused sign-in shows the server's
    // reply in the exception.
    if (r.status != 200)
        throw std::runtime_error("sign-in failed: " + r.body);
    return Session{j["access_token"], j["refresh_token"], j["user"]["id"]};
}

std::string LocalbaseClient::uploadPageImage(const Session& s) const
{
    // The new UUID keeps repeated uploads apart. The returned path leaves out the bucket name.
    const std::string path = "templates_copies/" + s.userId + "/" + newUuid() + ".png";
    // The length is given outright: 8 signature bytes plus the 5 of " page" make 13. Only the
    // signature is PNG; there is no image behind it.
    const Reply r =
        post("/storage/v1/object/TemplateFile/" + path, std::string("\x89PNG\r\n\x1a\n page", 13), s.accessToken,
             {{"Content-Type", "image/png"}, {"x-upsert", "true"}, {"cache-control", "max-age=3600"}});
    if (r.status != 200)
        throw std::runtime_error("page upload failed: " + r.body);
    return path;
}

// The steps depend on each other: the short uid names the PDF's path, the PDF is uploaded before
// the template records that path, and the stored template is read back to learn the answers' uids.
// A failure throws and leaves earlier steps in place. With withOpen set, pages must be at least 1,
// since the open question goes on page pages - 1.
PublishedTemplate LocalbaseClient::publish(const Session& s, int pages, int questionsPerPage, int answersPerQuestion,
                                           bool withOpen, const std::string& surveyType) const
{
    PublishedTemplate t;
    const Reply shortUid = rpc("get_next_short_uid", json::object(), s.accessToken);
    if (shortUid.status != 200)
        throw std::runtime_error("get_next_short_uid: " + shortUid.body);
    t.shortUid = shortUid.json().get<std::string>();
    const std::string pdfPath = "templates/" + s.userId + "/" + t.shortUid + "/template.pdf";
    const Reply upload =
        post("/storage/v1/object/TemplateFile/" + pdfPath, "%PDF-1.4 test", s.accessToken,
             {{"Content-Type", "application/pdf"}, {"x-upsert", "false"}, {"cache-control", "max-age=3600"}});
    if (upload.status != 200)
        throw std::runtime_error("PDF upload: " + upload.body);

    json placements = json::array();
    json questions = json::array();
    // Runs on across pages and starts at zero: with three questions per page, the second page
    // holds numbers 3 to 5.
    int number = 0;
    for (int p = 0; p < pages; ++p) {
        placements.push_back(json{{"page_index", p},
                                  {"page_width_mm", 210.0},
                                  {"page_height_mm", 297.0},
                                  {"left_mm", 10.0},
                                  {"top_mm", 10.0},
                                  {"width_mm", 20.0},
                                  {"height_mm", 20.0}});
        for (int q = 0; q < questionsPerPage; ++q) {
            json answers = json::array();
            // Answer boxes are 30 units square, 40 apart across and 60 apart down, so they do not
            // overlap. With a = 1 and q = 2 the box spans x 140 to 170 and y 220 to 250.
            for (int a = 0; a < answersPerQuestion; ++a)
                answers.push_back(json{{"content", "Odpowiedź " + std::to_string(a + 1)},
                                       {"assigned_value", a + 1},
                                       {"answer_number", a + 1},
                                       {"x1", 100.0 + a * 40},
                                       {"y1", 100.0 + q * 60},
                                       {"x2", 130.0 + a * 40},
                                       {"y2", 130.0 + q * 60}});
            questions.push_back(json{{"content", "Pytanie " + std::to_string(number + 1)},
                                     {"page_index", p},
                                     {"question_number", number},
                                     {"type", "multiNumeric"},
                                     {"answers", answers}});
            ++number;
        }
    }
    if (withOpen)
        questions.push_back(json{{"content", "Uwagi"},
                                 {"page_index", pages - 1},
                                 {"question_number", number},
                                 {"type", "openAnswer"},
                                 {"answers", json::array({json{{"content", "OPEN-QUESTION"},
                                                               {"assigned_value", nullptr},
                                                               {"answer_number", 1},
                                                               {"x1", 100.0},
                                                               {"y1", 2000.0},
                                                               {"x2", 2000.0},
                                                               {"y2", 2600.0}}})}});
    json tmpl{{"title", "Ankieta testowa " + t.shortUid},
              {"description", ""},
              {"short_uid", t.shortUid},
              {"is_activate", true},
              {"file_path", pdfPath},
              {"survey_type", surveyType},
              {"qr_placements", placements}};
    // The Accept value asks for a single object instead of an array of rows, which is how the
    // reply is read below.
    const Reply made = rpc("insert_template_complete", json{{"p_template", tmpl}, {"p_questions", questions}},
                           s.accessToken, {{"Accept", "application/vnd.pgrst.object+json"}});
    const auto j = made.json();
    // Status 200 is not enough, because the function reports its own outcome in "success"; a
    // missing field counts as failure.
    if (made.status != 200 || !j.value("success", false))
        throw std::runtime_error("insert_template_complete: " + made.body);
    t.uid = j["template_uid"];

    const Reply structure =
        get("/rest/v1/Template?select=uid,questions:Question(page_index,type,answers:Answer(uid))&uid=eq." + t.uid,
            s.accessToken);
    const json rows = structure.json();
    if (structure.status != 200 || !rows.is_array() || rows.size() != 1)
        throw std::runtime_error("template structure: " + std::to_string(structure.status) + " " + structure.body);
    // Sized up front so that page_index works directly as an index and a page without questions
    // keeps an empty list.
    t.answersByPage.resize(pages);
    for (const auto& q : rows[0]["questions"]) {
        for (const auto& a : q["answers"]) {
            // An open answer is listed twice, here and again under its page.
            if (q["type"] == "openAnswer")
                t.openAnswers.push_back(a["uid"]);
            t.answersByPage[q["page_index"].get<int>()].push_back(a["uid"]);
        }
    }
    return t;
}

// Only launches the server; waitReady must follow before any request is sent.
ServerProcess::ServerProcess(const std::string& exe, const std::string& sqlDir, const std::string& dataDir, bool seed,
                             std::vector<std::string> extraArgs)
    : m_data(dataDir)
{
    const std::filesystem::path data = dataDir;
    // A file left by an earlier run would make waitReady return a client with the old port.
    std::filesystem::remove(data / "localbase.json");
    // Port 0 lets the system pick a free port, so the client has to learn the real one from
    // localbase.json.
    std::vector<std::string> args = {exe, "serve", "--data", data.string(), "--port", "0", "--quiet", "--sql", sqlDir};
    if (seed)
        args.push_back("--seed");
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // These pointers refer to the strings in args, so args must be complete by now: growing it
    // later could move them. posix_spawn needs the closing null.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (data.parent_path() / "server.log").string();
    // The child runs these actions in order: stdout is opened on the log first, then stderr is
    // made a copy of it. Append mode keeps the output of earlier runs.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // On failure the pid becomes -1, which makes waitReady give up at once and the destructor do
    // nothing.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
}

// SIGKILL cannot be caught, so the blocking wait ends and leaves no zombie. Once an exit has been
// seen elsewhere, m_pid is -1 and no signal goes to a pid that may have been reused.
ServerProcess::~ServerProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// Polls 1200 times at 100 ms, about two minutes, and returns nullopt on timeout or as soon as the
// child has exited.
std::optional<LocalbaseClient> ServerProcess::waitReady()
{
    for (int i = 0; i < 1200 && m_pid > 0; ++i) {
        if (auto c = LocalbaseClient::fromFile((std::filesystem::path(m_data) / "localbase.json").string()))
            return c;
        int status = 0;
        // WNOHANG returns the pid only once the child has ended. That call also reaps it, so m_pid
        // must be cleared.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// Returns the exit code, or 128 plus the signal number as shells do, so SIGKILL (9) gives 137.
// After about 60 seconds without an exit it returns -1 and keeps m_pid, leaving the kill to the
// destructor.
int ServerProcess::stop(int sig)
{
    ::kill(m_pid, sig);
    for (int i = 0; i < 600; ++i) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

} // namespace veskar::localbase::testing
