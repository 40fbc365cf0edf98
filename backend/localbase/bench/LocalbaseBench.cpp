// Requests per second of the local server over loopback, signed in as account A:
//  - the shared template list (GET /rest/v1/Template?select=...,Question(page_index)) over 20 templates;
//  - save_scan_page_with_answers with 60 answers, from one and from two clients at once (a scanning
//    session saves two pages at a time).
// Starts its own server on a temporary data folder, or uses VESKAR_LOCALBASE_JSON when set.
//
// Other modes instead of the benchmarks (see README.md):
//   --load [SECONDS [CLIENTS]]   many clients at once (default 60 s, 100 clients), half without pause
//   --memory [BODIES [MIB]]      large uploads, then the server's idle memory (default 100 x 15 MiB)

#include "LoadBench.h"
#include "LocalbaseClient.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <iostream>
#include <memory>

using namespace veskar::localbase::testing;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// State that main prepares once and the benchmark functions read. process and root are filled only
// when this program starts its own server; with VESKAR_LOCALBASE_JSON set they stay empty, and
// main uses that to decide what to stop and delete.
struct Setup
{
    std::unique_ptr<ServerProcess> process;
    std::string root;
    LocalbaseClient client;
    Session a;
    PublishedTemplate page60; // one page: 6 questions of 10 answers
};

// Google Benchmark passes its functions nothing but a State, so they reach the setup through this
// pointer. It refers to a local of main and must be set before the benchmarks run.
Setup* g_setup = nullptr;

// Reusing one connection keeps the cost of connecting out of all but the first request, and
// without Nagle's delay small requests leave at once.
httplib::Client keepAlive(const LocalbaseClient& c)
{
    httplib::Client client(c.url);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(60, 0);
    return client;
}

// Lists all answers of the first page, so page60 gives 6 x 10 = 60 entries. is_mark alternates,
// starting with true, which marks 30 of them.
ordered_json saveBody(const PublishedTemplate& t, const std::string& request, const std::string& image)
{
    ordered_json answers = ordered_json::array();
    bool mark = false;
    for (const auto& uid : t.answersByPage[0]) {
        ordered_json a = ordered_json::object();
        a["answer_uid"] = uid;
        a["x1"] = 120.5;
        a["y1"] = 310.25;
        a["x2"] = 150.5;
        a["y2"] = 340.25;
        a["is_mark"] = (mark = !mark);
        answers.push_back(a);
    }
    ordered_json body = ordered_json::object();
    body["p_save_request_uid"] = request;
    body["p_page_index"] = 0;
    body["p_survey_copy_uid"] = nullptr;
    body["p_jos"] = "A0000002";
    body["p_template_short_uid"] = t.shortUid;
    body["p_file_path"] = image;
    body["p_answers"] = answers;
    body["p_completion_date"] = "2024-05-06T00:00:00.000";
    return body;
}

void templateList(benchmark::State& state)
{
    auto http = keepAlive(g_setup->client);
    const httplib::Headers headers = g_setup->client.headers(g_setup->a.accessToken);
    const std::string target =
        "/rest/v1/Template?select=uid,short_uid,title,description,created_at,is_activate,survey_type,"
        "Question(page_index)&order=created_at.desc";
    for (auto _ : state) {
        auto r = http.Get(target.c_str(), headers);
        if (!r || r->status != 200) {
            // SkipWithError does not leave the loop by itself, so the break is needed.
            state.SkipWithError("template list failed");
            break;
        }
        benchmark::DoNotOptimize(r->body.data());
    }
    // One item per iteration makes the reported items per second equal to requests per second.
    state.SetItemsProcessed(state.iterations());
}

void saveScanPage60(benchmark::State& state)
{
    auto http = keepAlive(g_setup->client);
    httplib::Headers headers = g_setup->client.headers(g_setup->a.accessToken);
    for (auto _ : state) {
        // Each save needs its own image and request id. Preparing them is kept out of the measured
        // time, so only the save request counts.
        state.PauseTiming();
        const std::string image = g_setup->client.uploadPageImage(g_setup->a);
        const std::string body = saveBody(g_setup->page60, newUuid(), image).dump();
        state.ResumeTiming();
        auto r = http.Post("/rest/v1/rpc/save_scan_page_with_answers", headers, body, "application/json");
        if (!r || r->status != 200) {
            state.SkipWithError(("save failed: " + (r ? r->body : std::string("no reply"))).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Real time is used because the work happens in the server process: this thread's CPU time would
// leave out the wait for the reply.
BENCHMARK(templateList)->UseRealTime()->MinTime(3.0);
// With two threads the function runs twice at once, each with its own connection, and the items of
// both are added up.
BENCHMARK(saveScanPage60)->UseRealTime()->MinTime(3.0)->Threads(1)->Threads(2);

int main(int argc, char** argv)
{
    // --load / --memory with their numbers; anything else is for Google Benchmark.
    std::string mode;
    std::vector<int> numbers;
    if (argc > 1 && (std::string(argv[1]) == "--load" || std::string(argv[1]) == "--memory")) {
        mode = argv[1];
        for (int i = 2; i < argc; ++i)
            numbers.push_back(std::atoi(argv[i]));
        // Hides the mode and its numbers from Google Benchmark, which reads the arguments next.
        argc = 1;
    }
    benchmark::Initialize(&argc, argv);
    Setup setup;
    const char* env = std::getenv("VESKAR_LOCALBASE_JSON");
    std::optional<LocalbaseClient> client;
    // An empty variable counts as unset.
    if (env && *env) {
        client = LocalbaseClient::fromFile(env);
    } else {
        char pattern[] = "/tmp/veskar-localbase-bench-XXXXXX";
        // mkdtemp writes the final name into pattern, which is why it is a writable array. The
        // folder starts with access for its owner only, and the chmod then lets others read and
        // enter it.
        if (!::mkdtemp(pattern))
            return 1;
        setup.root = pattern;
        ::chmod(pattern, 0755);
        setup.process =
            std::make_unique<ServerProcess>(VESKAR_LOCALBASE_EXE, VESKAR_LOCALBASE_SQL_DIR, setup.root + "/data", true);
        client = setup.process->waitReady();
    }
    if (!client) {
        std::cerr << "no local server\n";
        return 1;
    }
    setup.client = *client;
    setup.a = setup.client.signInA();
    // 19 templates here and page60 below make 20 for the list. The page count alternates between 1
    // and 2, so ten of these have one page and nine have two.
    for (int i = 0; i < 19; ++i)
        setup.client.publish(setup.a, 1 + i % 2, 3, 5, true);
    setup.page60 = setup.client.publish(setup.a, 1, 6, 10, false);
    g_setup = &setup;
    int code = 0;
    if (mode.empty()) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } else {
        LoadSetup load;
        load.client = setup.client;
        load.a = setup.a;
        if (setup.process) {
            load.serverPid = setup.process->pid();
        } else {
            // Reached only when env is set, since otherwise this program started the server and
            // knows its pid. If the file cannot be opened, serverPid keeps its -1.
            std::ifstream pidFile(std::filesystem::path(env).parent_path() / "localbase.pid");
            pidFile >> load.serverPid;
        }
        load.saveBody = [&setup](const std::string& request, const std::string& image) {
            return saveBody(setup.page60, request, image).dump();
        };
        // Takes the i-th number given after the mode, or the default when it is absent, zero,
        // negative or not a number, as atoi gives 0 for text. "--load 30" thus runs 30 seconds
        // with 100 clients.
        auto number = [&](std::size_t i, int fallback) {
            return i < numbers.size() && numbers[i] > 0 ? numbers[i] : fallback;
        };
        code = mode == "--load" ? runLoad(load, number(0, 60), number(1, 100))
                                : runMemory(load, number(0, 100), number(1, 15));
    }
    // The server is stopped before its data folder is removed, as it works in there.
    if (setup.process)
        setup.process->stop(SIGTERM);
    if (!setup.root.empty()) {
        // With an error_code, remove_all reports a failure instead of throwing, so a leftover
        // folder does not change the exit code.
        std::error_code ec;
        std::filesystem::remove_all(setup.root, ec);
    }
    return code;
}
