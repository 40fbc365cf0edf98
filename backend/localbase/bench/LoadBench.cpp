/*
 * Drives a running local server from many threads and judges it against fixed targets; both entry
 * points print a report and return 0 when the targets are met, 3 otherwise. In runLoad, a latch
 * and an atomic flag release the clients together, each client collects results in its own
 * variables, and merges them into Totals under the mutex when its time is up. After the joins the
 * report reads Totals without locking and compares the acknowledged saves with the database.
 * runMemory sends large uploads and reads the server's memory from /proc, so the server must run
 * on the same Linux machine.
 */
#include "LoadBench.h"

#include "Pg.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <latch>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace veskar::localbase::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The values index kKindNames and the latency arrays, so the names must keep this order and
// KindCount must stay last.
enum Kind { List, Upload, Save, SignIn, KindCount };
const char* const kKindNames[KindCount] = {"template list", "page upload", "page save", "sign-in"};

// Uses the steady clock, so a change of the system time does not distort a measurement.
double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Takes the first three fields of the file, the averages over 1, 5 and 15 minutes. If it cannot be
// read, the strings stay empty and the report goes on.
std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

// Results of all clients. Each thread locks the mutex once, after its last request, so merging
// does not slow the requests that thread measures.
struct Totals
{
    std::mutex mutex;
    std::vector<double> latency[KindCount];
    std::vector<double> firstReply; // ms from the start, one per client
    std::vector<std::string> acknowledged;
    long noReply = 0;
    long wrongStatus = 0;
    std::vector<std::string> faults; // the first few, for the report
};

// Call with the mutex of t held, because the worker threads share the list. Faults past the eighth
// are dropped here but still counted in noReply and wrongStatus.
void note(Totals& t, const std::string& fault)
{
    if (t.faults.size() < 8)
        t.faults.push_back(fault);
}

} // namespace

// Finds the line that starts with the field name and reads the number after its colon: for "VmRSS:
// 2048 kB" it skips 6 characters, atol passes over the blanks, and the result is 2048. A process
// that does not exist has no status file, so the result is -1.
long serverRssKiB(int pid, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::string(field).size() + 1);
    return -1;
}

int runLoad(const LoadSetup& s, int seconds, int clients)
{
    std::printf("load: %d clients (half without pause) for %d s; load average before %s\n", clients, seconds,
                loadAverage().c_str());
    std::fflush(stdout);
    Totals totals;
    // One place for each client and one for the main thread, so nobody passes before all clients
    // are set up.
    std::latch ready(clients + 1);
    Clock::time_point start;
    std::atomic<bool> go{false};
    const std::string listTarget =
        "/rest/v1/Template?select=uid,short_uid,title,description,created_at,is_activate,survey_type,"
        "Question(page_index)&order=created_at.desc";
    const std::string signInBody = R"({"email":"anna.nowak@szpital-a.test","password":"Veskar-test-A1"})";
    const std::string host = "127.0.0.1";
    // Takes the digits after the last colon, so a url ending in :8080 gives 8080. The url has to
    // name its port, or stoi throws.
    const int port = std::stoi(s.client.url.substr(s.client.url.rfind(':') + 1));

    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            // Even-numbered clients run without pause; with an odd number of clients they are one
            // more than the others.
            const bool busy = i % 2 == 0;
            // The seed depends only on the client number, so the sequence of pauses is the same in
            // every run.
            std::mt19937 random(static_cast<unsigned>(i) * 7919u + 17u);
            std::uniform_int_distribution<int> pause(100, 400);
            httplib::Client http(host, port);
            http.set_keep_alive(true);
            http.set_tcp_nodelay(true);
            http.set_read_timeout(60, 0);
            http.set_write_timeout(60, 0);
            const httplib::Headers headers = s.client.headers(s.a.accessToken);
            const httplib::Headers anon = s.client.headers("");
            std::vector<double> mine[KindCount];
            std::vector<std::string> acked;
            long noReply = 0;
            long wrong = 0;
            double first = -1;
            std::vector<std::string> faults;
            ready.arrive_and_wait();
            // The latch alone is not enough: start is set after it opens. Waiting for the flag,
            // which is stored after start, makes reading the plain start variable here well
            // defined.
            while (!go)
                std::this_thread::yield();
            const auto until = start + std::chrono::seconds(seconds);
            // One request timed; false when it got no reply or an unexpected status.
            auto timed = [&](Kind kind, auto&& send, int expected) -> httplib::Result {
                const auto t0 = Clock::now();
                httplib::Result r = send();
                const double ms = msSince(t0);
                // Set after the client's first request has ended and measured from the common
                // start, so it includes the time to connect. It remains -1 if the client sent
                // nothing before the deadline.
                if (first < 0)
                    first = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (!r) {
                    ++noReply;
                    if (faults.size() < 4)
                        faults.push_back(std::string(kKindNames[kind]) + ": no reply (" + httplib::to_string(r.error())
                                         + ")");
                    return r;
                }
                // Replies with an unexpected status count in the latencies too; requests without a
                // reply do not.
                mine[kind].push_back(ms);
                if (r->status != expected) {
                    ++wrong;
                    if (faults.size() < 4)
                        faults.push_back(std::string(kKindNames[kind]) + ": " + std::to_string(r->status) + " "
                                         + r->body.substr(0, 200));
                }
                return r;
            };
            auto rest = [&] {
                if (!busy)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            };
            // The deadline is checked between cycles only, so a cycle that has begun is finished
            // and the run lasts somewhat longer than asked.
            for (int cycle = 0; Clock::now() < until; ++cycle) {
                timed(
                    List, [&] { return http.Get(listTarget.c_str(), headers); }, 200);
                rest();
                const std::string image = "templates_copies/" + s.a.userId + "/" + newUuid() + ".png";
                auto up = timed(
                    Upload,
                    [&] {
                        httplib::Headers h = headers;
                        h.emplace("x-upsert", "true");
                        return http.Post(("/storage/v1/object/TemplateFile/" + image).c_str(), h,
                                         std::string("\x89PNG\r\n\x1a\n page", 13), "image/png");
                    },
                    200);
                rest();
                // The save refers to the uploaded image, so it is skipped when the upload failed.
                if (up && up->status == 200) {
                    // A fresh id for each save. It is kept only after a 200 reply and is the key
                    // by which the database is searched at the end.
                    const std::string request = newUuid();
                    const std::string body = s.saveBody(request, image);
                    auto saved = timed(
                        Save,
                        [&] {
                            return http.Post("/rest/v1/rpc/save_scan_page_with_answers", headers, body,
                                             "application/json");
                        },
                        200);
                    if (saved && saved->status == 200)
                        acked.push_back(request);
                    rest();
                }
                // Signs in on cycles 9, 19, 29 and so on, so a client with fewer than ten cycles
                // never does.
                if (cycle % 10 == 9) {
                    timed(
                        SignIn,
                        [&] {
                            return http.Post("/auth/v1/token?grant_type=password", anon, signInBody,
                                             "application/json");
                        },
                        200);
                    rest();
                }
            }
            std::lock_guard lock(totals.mutex);
            for (int k = 0; k < KindCount; ++k)
                totals.latency[k].insert(totals.latency[k].end(), mine[k].begin(), mine[k].end());
            totals.firstReply.push_back(first);
            totals.acknowledged.insert(totals.acknowledged.end(), acked.begin(), acked.end());
            totals.noReply += noReply;
            totals.wrongStatus += wrong;
            for (const auto& f : faults)
                note(totals, f);
        });
    }
    ready.arrive_and_wait();
    // Has to come before the flag, as the clients read it as soon as they see go.
    start = Clock::now();
    go = true;
    for (auto& t : threads)
        t.join();
    // Measured up to the last join, so the requests per second include the cycles that ran past
    // the deadline.
    const double elapsed = msSince(start) / 1000.0;

    std::vector<double> all;
    std::vector<double> allButSignIn; // sign-in is one bcrypt (cost 10) in the database: slow by design
    std::printf("%-14s %8s %9s %9s %9s\n", "request", "count", "p50 ms", "p99 ms", "max ms");
    for (int k = 0; k < KindCount; ++k) {
        const auto& v = totals.latency[k];
        all.insert(all.end(), v.begin(), v.end());
        // Ten cycles with good uploads make 30 other requests and 1 sign-in, about 3 percent. That
        // is more than the 1 percent above p99, so slow sign-ins can decide the p99 of all
        // requests, and this second set shows the rest without them.
        if (k != SignIn)
            allButSignIn.insert(allButSignIn.end(), v.begin(), v.end());
        std::printf("%-14s %8zu %9.1f %9.1f %9.1f\n", kKindNames[k], v.size(), percentile(v, 0.5), percentile(v, 0.99),
                    v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
    }
    std::printf("%-14s %8zu %9.1f %9.1f %9.1f   (%.0f requests/s)\n", "all", all.size(), percentile(all, 0.5),
                percentile(all, 0.99), all.empty() ? 0.0 : *std::max_element(all.begin(), all.end()),
                static_cast<double>(all.size()) / elapsed);
    std::printf("%-14s %8zu %9.1f %9.1f %9.1f\n", "all but sign-in", allButSignIn.size(), percentile(allButSignIn, 0.5),
                percentile(allButSignIn, 0.99),
                allButSignIn.empty() ? 0.0 : *std::max_element(allButSignIn.begin(), allButSignIn.end()));
    const auto slowest = std::max_element(totals.firstReply.begin(), totals.firstReply.end());
    // A client that sent nothing has -1 and counts as late; exactly 1000 ms does not.
    const long late = std::count_if(totals.firstReply.begin(), totals.firstReply.end(),
                                    [](double ms) { return ms < 0 || ms > 1000; });
    std::printf("first reply: slowest client %.1f ms after the start; clients over 1 s: %ld\n",
                slowest == totals.firstReply.end() ? -1.0 : *slowest, late);
    std::printf("requests without a reply (reset, closed): %ld; unexpected status: %ld\n", totals.noReply,
                totals.wrongStatus);
    for (const auto& f : totals.faults)
        std::printf("  %s\n", f.c_str());

    // Every acknowledged save is in the database exactly once.
    long once = 0;
    try {
        PgConnection owner(s.client.database);
        // Builds a PostgreSQL array literal, such as {a,b} for two ids. With no saves it is {},
        // which matches no row and gives 0, equal to the number acknowledged.
        std::string array = "{";
        for (std::size_t i = 0; i < totals.acknowledged.size(); ++i)
            array += (i ? "," : "") + totals.acknowledged[i];
        array += "}";
        // An id stored twice forms a group with n = 2 and is filtered out, and a lost id forms no
        // group. Either one leaves the count below the number of acknowledged saves.
        auto r = owner.query("SELECT count(*) FILTER (WHERE n = 1) FROM (SELECT count(*) AS n FROM public.\"ScanPage\" "
                             "WHERE save_request_uid = ANY($1::uuid[]) GROUP BY save_request_uid) x",
                             {array});
        // If the check throws, once stays 0, so the target is missed whenever a save was
        // acknowledged.
        once = std::atol(r.text(0, 0).c_str());
    } catch (const std::exception& e) {
        std::printf("cannot check the saves: %s\n", e.what());
    }
    std::printf("acknowledged saves: %zu; stored exactly once: %ld\n", totals.acknowledged.size(), once);
    std::printf("server RSS %ld KiB; load average after %s\n", serverRssKiB(s.serverPid, "VmRSS"),
                loadAverage().c_str());
    // The p99 here is the one over all requests, sign-ins included.
    const bool met = late == 0 && percentile(all, 0.99) < 300 && totals.noReply == 0 && totals.wrongStatus == 0
                     && once == static_cast<long>(totals.acknowledged.size());
    std::printf("targets (first reply <= 1 s, p99 < 300 ms, no resets, saves once): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 3;
}

int runMemory(const LoadSetup& s, int bodies, int mib)
{
    const long before = serverRssKiB(s.serverPid, "VmRSS");
    std::printf("memory: %d uploads of %d MiB, each on a new connection, 10 at a time; load average %s\n", bodies, mib,
                loadAverage().c_str());
    std::printf("idle RSS before: %ld KiB\n", before);
    std::fflush(stdout);
    std::string body(static_cast<std::size_t>(mib) * 1024 * 1024, 'x');
    // Overwrites the first 8 bytes with the PNG signature and leaves the size unchanged. The
    // explicit length makes the count independent of the literal's content.
    body.replace(0, 8, "\x89PNG\r\n\x1a\n", 8);
    const int port = std::stoi(s.client.url.substr(s.client.url.rfind(':') + 1));
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    const auto t0 = Clock::now();
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([&] {
            // The shared counter hands out the uploads: each thread takes the next number until
            // bodies is reached, so a slow upload holds back its own thread only.
            while (next++ < bodies) {
                // Created inside the loop so that each upload opens a new connection.
                httplib::Client http("127.0.0.1", port);
                http.set_read_timeout(120, 0);
                http.set_write_timeout(120, 0);
                httplib::Headers h = s.client.headers(s.a.accessToken);
                h.emplace("x-upsert", "true");
                const std::string key = "templates_copies/" + s.a.userId + "/" + newUuid() + ".png";
                auto r = http.Post(("/storage/v1/object/TemplateFile/" + key).c_str(), h, body, "image/png");
                if (!r || r->status != 200)
                    ++failed;
            }
        });
    for (auto& t : threads)
        t.join();
    const double seconds = msSince(t0) / 1000.0;
    // VmHWM is the highest resident size since the server process started, so it also covers what
    // happened before this run.
    const long peak = serverRssKiB(s.serverPid, "VmHWM");
    const long busy = serverRssKiB(s.serverPid, "VmRSS");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long idle = serverRssKiB(s.serverPid, "VmRSS");
    std::printf("uploads: %d in %.1f s, %d failed\n", bodies, seconds, failed.load());
    std::printf("RSS right after: %ld KiB; peak: %ld KiB; idle 3 s later: %ld KiB (%.1f MB)\n", busy, peak, idle,
                static_cast<double>(idle) * 1024.0 / 1e6);
    // The limit is in decimal megabytes while /proc counts in KiB: 146484 KiB is 149,999,616 bytes
    // and passes, 146485 KiB is 150,000,640 and does not.
    const bool met = failed == 0 && static_cast<double>(idle) * 1024.0 <= 150e6;
    std::printf("target (idle RSS <= 150 MB, every upload stored): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 3;
}

} // namespace veskar::localbase::testing
