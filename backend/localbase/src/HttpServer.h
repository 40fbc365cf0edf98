#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace veskar::localbase {

struct ConnectionLimits
{
    std::size_t workers = 16;               // requests handled (database calls) at once
    std::size_t maxBody = 24 * 1024 * 1024; // a larger declared body is refused before it is read
    std::size_t maxHeader = 64 * 1024;
    std::chrono::milliseconds headerTime{5000}; // a new connection: from its accept; else from the first byte
    // Keep-alive wait for the next request: longer than the 5 seconds the replies advertise, so that a
    // client reusing a connection near that limit does not meet one we just closed.
    std::chrono::milliseconds idleTime{15000};
    std::chrono::milliseconds readTime{30000};  // longest pause inside a body
    std::chrono::milliseconds writeTime{30000}; // longest pause while a reply goes out
    std::size_t keepAliveMax = 1000;            // requests on one connection
};

// cpp-httplib's routes and request handling, with connections served by one event loop (Boost.Asio)
// instead of a thread per connection: a request is read whole (header within a bounded time, body
// as it comes), then handled on a small pool of workers, and its reply written back by the loop. A
// client that sends without pause holds no thread, so it never delays the requests of others; a
// declared body over the limit (or a negative length) gets 413 at once instead of being read.
class HttpServer : public httplib::Server
{
public:
    explicit HttpServer(ConnectionLimits limits);
    ~HttpServer() override;

    // Listens on 127.0.0.1:port (0 picks a free one); the port, or -1.
    int listenLoopback(int port);
    void serve();       // until stopServing(); requests being handled are answered first
    void stopServing(); // from any thread, at any time, as often as wanted

    // One complete request through the routes: the bytes of its reply. closeAfter: the connection ends.
    std::string handle(std::string_view request, const std::string& remoteIp, int remotePort, int localPort, bool last,
                       bool& closeAfter);

private:
    struct Loop;
    ConnectionLimits m_limits;
    std::unique_ptr<Loop> m_loop;
};

} // namespace veskar::localbase
