#include "HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veskar::localbase {

namespace {

using Clock = std::chrono::steady_clock;

// The library's thread pool, plus a count of the connections waiting for a thread.
class ConnectionPool : public httplib::TaskQueue
{
public:
    ConnectionPool(std::size_t threads, std::shared_ptr<std::atomic<long>> waiting)
        : m_waiting(std::move(waiting))
    {
        for (std::size_t i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }

    void enqueue(std::function<void()> fn) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(fn));
            ++*m_waiting;
        }
        m_wake.notify_one();
    }

    void shutdown() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads)
            t.join();
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                --*m_waiting;
            }
            job();
        }
    }

    std::shared_ptr<std::atomic<long>> m_waiting;
    std::vector<std::thread> m_threads;
    std::deque<std::function<void()>> m_jobs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// True when the socket is ready (or closed, or failed: the next call says which).
bool waitFor(int sock, short events, int milliseconds)
{
    pollfd pfd{sock, events, 0};
    for (;;) {
        const int r = ::poll(&pfd, 1, milliseconds);
        if (r >= 0)
            return r > 0;
        if (errno != EINTR)
            return true;
    }
}

// Bytes read from the connection and not yet handed to the library.
struct Pending
{
    std::string bytes;
    std::size_t pos = 0;

    std::size_t size() const { return bytes.size() - pos; }
    std::string_view view() const { return std::string_view(bytes).substr(pos); }

    // One recv into the buffer: > 0 bytes, 0 at the end of the stream, < 0 on an error.
    ssize_t fill(int sock)
    {
        if (pos > 0 && pos == bytes.size()) {
            bytes.clear();
            pos = 0;
        }
        char chunk[16 * 1024];
        ssize_t n;
        do {
            n = ::recv(sock, chunk, sizeof chunk, 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0)
            bytes.append(chunk, static_cast<std::size_t>(n));
        return n;
    }
};

// The library reads a request byte by byte through this; it is served from the bytes already read.
class ConnectionStream : public httplib::Stream
{
public:
    ConnectionStream(int sock, Pending& pending, int readMs, int writeMs)
        : m_sock(sock)
        , m_pending(pending)
        , m_readMs(readMs)
        , m_writeMs(writeMs)
    {
    }

    bool is_readable() const override { return m_pending.size() > 0 || waitFor(m_sock, POLLIN, m_readMs); }
    bool is_writable() const override { return waitFor(m_sock, POLLOUT, m_writeMs); }

    ssize_t read(char* ptr, size_t size) override
    {
        if (m_pending.size() == 0) {
            if (!waitFor(m_sock, POLLIN, m_readMs))
                return -1;
            const ssize_t n = m_pending.fill(m_sock);
            if (n <= 0)
                return n;
        }
        const std::size_t n = std::min(size, m_pending.size());
        std::memcpy(ptr, m_pending.bytes.data() + m_pending.pos, n);
        m_pending.pos += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        ssize_t n;
        do {
            n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return m_sock; }

private:
    void address(bool remote, std::string& ip, int& port) const
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        auto* sa = reinterpret_cast<sockaddr*>(&addr);
        if ((remote ? ::getpeername(m_sock, sa, &len) : ::getsockname(m_sock, sa, &len)) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }

    int m_sock;
    Pending& m_pending;
    int m_readMs;
    int m_writeMs;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// 0 when the declared body may be read; else the status to refuse the request with.
int bodyRefusal(std::string_view header, std::size_t maxBody)
{
    std::size_t start = header.find("\r\n");
    while (start != std::string_view::npos && start + 2 < header.size()) {
        const std::size_t end = header.find("\r\n", start + 2);
        const std::string_view line = header.substr(start + 2, end - start - 2);
        start = end;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || !equalsIgnoringCase(line.substr(0, colon), "content-length"))
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (!value.empty() && value.front() == '-')
            return 413;
        if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos)
            return 400;
        if (value.size() > 18 || std::stoull(std::string(value)) > maxBody)
            return 413;
    }
    return 0;
}

// A reply of our own, then the connection ends. After a 413 the body the client is sending is read and
// dropped for a moment, so that closing with unread bytes does not reset the connection before the
// client reads the reply.
void refuse(int sock, Pending& pending, int status, int writeMs)
{
    const std::string_view head = pending.view();
    const bool storage = head.find(" /storage/") < head.find("\r\n");
    std::string reason;
    std::string body;
    switch (status) {
    case 413:
        reason = "Payload Too Large";
        body =
            storage
                ? R"({"statusCode":"413","error":"Payload too large","message":"The object exceeded the maximum allowed size"})"
                : R"({"code":"PGRST413","details":null,"hint":null,"message":"Payload too large"})";
        break;
    case 431:
        reason = "Request Header Fields Too Large";
        body = R"({"message":"Request header fields too large"})";
        break;
    case 408:
        reason = "Request Timeout";
        body = R"({"message":"Request timeout"})";
        break;
    default:
        reason = "Bad Request";
        body = R"({"message":"Bad request"})";
        break;
    }
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason
                              + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
                              + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < reply.size() && waitFor(sock, POLLOUT, writeMs)) {
        const ssize_t n = ::send(sock, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0 && errno != EINTR)
            return;
        if (n > 0)
            sent += static_cast<std::size_t>(n);
    }
    if (status != 413)
        return;
    ::shutdown(sock, SHUT_WR);
    const auto until = Clock::now() + std::chrono::seconds(1);
    char sink[16 * 1024];
    while (waitFor(sock, POLLIN, millisecondsUntil(until)) && Clock::now() < until)
        if (::recv(sock, sink, sizeof sink, 0) <= 0)
            break;
}

} // namespace

HttpServer::HttpServer(ConnectionLimits limits)
    : m_limits(limits)
{
    new_task_queue = [threads = m_limits.threads, waiting = m_waiting] { return new ConnectionPool(threads, waiting); };
}

bool HttpServer::process_and_close_socket(socket_t sock)
{
    const int readMs = static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
    const int writeMs = static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
    const auto accepted = Clock::now();
    Pending pending;
    bool ok = true;
    for (std::size_t served = 0; served < keep_alive_max_count_; ++served) {
        // Wait for the next request's first byte. A connection that only sits there gives its thread
        // up to one that waits for a thread.
        const auto idleSince = Clock::now();
        bool arrived = pending.size() > 0;
        while (!arrived) {
            if (svr_sock_ == INVALID_SOCKET)
                break;
            if (waitFor(sock, POLLIN, 50)) {
                arrived = true;
                break;
            }
            const auto now = Clock::now();
            const bool fresh = served == 0;
            if (fresh ? now - accepted >= m_limits.headerTime : now - idleSince >= m_limits.idleTime)
                break;
            if (*m_waiting > 0
                && (fresh ? now - accepted >= m_limits.yieldNewAfter : now - idleSince >= m_limits.yieldAfter))
                break;
        }
        if (!arrived)
            break;

        // The whole header within the time allowed, counted for a new connection from its accept.
        const auto deadline = (served == 0 ? accepted : Clock::now()) + m_limits.headerTime;
        std::size_t headerEnd = std::string_view::npos;
        bool ended = false;
        for (;;) {
            headerEnd = pending.view().find("\r\n\r\n");
            if (headerEnd != std::string_view::npos)
                break;
            if (pending.size() > m_limits.maxHeader) {
                refuse(sock, pending, 431, writeMs);
                ended = true;
                break;
            }
            if (!waitFor(sock, POLLIN, millisecondsUntil(deadline))) {
                if (pending.size() > 0)
                    refuse(sock, pending, 408, writeMs);
                ended = true;
                break;
            }
            if (pending.fill(sock) <= 0) {
                ended = true;
                break;
            }
        }
        if (ended)
            break;
        if (const int status = bodyRefusal(pending.view().substr(0, headerEnd + 2), m_limits.maxBody)) {
            refuse(sock, pending, status, writeMs);
            break;
        }

        ConnectionStream stream(sock, pending, readMs, writeMs);
        bool closed = false;
        const bool last = served + 1 >= keep_alive_max_count_ || svr_sock_ == INVALID_SOCKET;
        ok = process_request(stream, last, closed, nullptr);
        if (!ok || closed)
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace veskar::localbase
