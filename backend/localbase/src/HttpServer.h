#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

namespace veskar::localbase {

struct ConnectionLimits
{
    std::size_t threads = 64;
    std::size_t maxBody = 24 * 1024 * 1024; // a larger declared body is refused before it is read
    std::size_t maxHeader = 64 * 1024;
    std::chrono::milliseconds headerTime{5000}; // from a request's first byte to its blank line
    std::chrono::milliseconds idleTime{5000};   // keep-alive wait for the next request
    // Silent this long, a connection yields its thread when another waits for one (a new one later:
    // its client is about to send). Not at once, so that a client's next request right after a reply
    // rarely meets a closing connection.
    std::chrono::milliseconds yieldAfter{100};
    std::chrono::milliseconds yieldNewAfter{1000};
};

// cpp-httplib's server gives every connection a pool thread for as long as it lives and reads a
// header for as long as bytes trickle in. This one runs its own connection loop around the library's
// request handling: the header must arrive within a bounded time, an idle connection gives its
// thread up as soon as another connection waits for one, and a declared body over the limit (or a
// negative length) gets 413 at once instead of being read or waited for.
class HttpServer : public httplib::Server
{
public:
    explicit HttpServer(ConnectionLimits limits);

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits m_limits;
    // Connections accepted and not yet on a thread.
    std::shared_ptr<std::atomic<long>> m_waiting = std::make_shared<std::atomic<long>>(0);
};

} // namespace veskar::localbase
