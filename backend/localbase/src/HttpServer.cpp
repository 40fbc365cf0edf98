#include "HttpServer.h"

// Boost 1.74's Asio uses std::exchange without including <utility> (C++20 builds).
#include <utility>

#include <boost/asio.hpp>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

namespace veskar::localbase {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// A request of this size or more is followed by giving freed memory back to the system.
constexpr std::size_t kLargeRequest = 1024 * 1024;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view v)
{
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

// The first value of a header field in a raw header (request line included), as the library reads it.
std::optional<std::string_view> headerValue(std::string_view header, std::string_view name)
{
    std::size_t start = header.find("\r\n");
    while (start != std::string_view::npos && start + 2 < header.size()) {
        const std::size_t end = header.find("\r\n", start + 2);
        const std::string_view line = header.substr(start + 2, end - start - 2);
        start = end;
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && equalsIgnoringCase(line.substr(0, colon), name))
            return trimmed(line.substr(colon + 1));
    }
    return std::nullopt;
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
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (!value.empty() && value.front() == '-')
            return 413;
        if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos)
            return 400;
        if (value.size() > 18 || std::stoull(std::string(value)) > maxBody)
            return 413;
    }
    return 0;
}

std::string refusalReply(std::string_view header, int status)
{
    const bool storage = header.find(" /storage/") < header.find("\r\n");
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
    return "HTTP/1.1 " + std::to_string(status) + " " + reason
           + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

// Where a chunked body ends. Resumable: `scan` is where the next chunk's size line starts.
struct ChunkedBody
{
    std::size_t scan = 0;
    std::size_t data = 0;

    enum class State { More, Done, Bad, TooLarge };

    // body: the bytes after the header; end: set to the body's length when Done.
    State advance(std::string_view body, std::size_t maxBody, std::size_t& end)
    {
        for (;;) {
            const std::size_t nl = body.find("\r\n", scan);
            if (nl == std::string_view::npos)
                return body.size() - scan > 4096 ? State::Bad : State::More;
            const std::string_view line = body.substr(scan, nl - scan);
            const std::string_view digits = trimmed(line.substr(0, line.find(';')));
            if (digits.empty() || digits.size() > 8
                || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
                return State::Bad;
            const std::size_t size = std::stoul(std::string(digits), nullptr, 16);
            if (size == 0) {
                // Trailer fields, then an empty line.
                if (body.substr(nl, 4) == "\r\n\r\n") {
                    end = nl + 4;
                    return State::Done;
                }
                const std::size_t blank = body.find("\r\n\r\n", nl + 2);
                if (blank == std::string_view::npos)
                    return body.size() - nl > 64 * 1024 ? State::Bad : State::More;
                end = blank + 4;
                return State::Done;
            }
            data += size;
            if (data > maxBody)
                return State::TooLarge;
            const std::size_t next = nl + 2 + size + 2;
            if (body.size() < next) {
                data -= size; // counted again once the chunk is complete
                return State::More;
            }
            if (body.substr(next - 2, 2) != "\r\n")
                return State::Bad;
            scan = next;
        }
    }
};

// A request already read whole, handed to the library's request handling; the reply collects in `out`.
class MemoryStream : public httplib::Stream
{
public:
    MemoryStream(std::string_view in, std::string& out, const std::string& remoteIp, int remotePort, int localPort)
        : m_in(in)
        , m_out(out)
        , m_remoteIp(remoteIp)
        , m_remotePort(remotePort)
        , m_localPort(localPort)
    {
    }

    bool is_readable() const override { return m_pos < m_in.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override
    {
        const std::size_t n = std::min(size, m_in.size() - m_pos);
        std::memcpy(ptr, m_in.data() + m_pos, n);
        m_pos += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override
    {
        m_out.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_remoteIp;
        port = m_remotePort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = "127.0.0.1";
        port = m_localPort;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    std::string_view m_in;
    std::size_t m_pos = 0;
    std::string& m_out;
    const std::string& m_remoteIp;
    int m_remotePort;
    int m_localPort;
};

} // namespace

struct HttpServer::Loop
{
    struct Connection;

    Loop(HttpServer& server, const ConnectionLimits& connectionLimits)
        : owner(server)
        , limits(connectionLimits)
        , workers(connectionLimits.workers)
        , acceptor(io)
        , retryAccept(io)
    {
    }

    HttpServer& owner;
    const ConnectionLimits& limits;
    // Only touched on the loop's thread. Declared before the io context, whose end may end connections.
    std::set<Connection*> connections;
    std::atomic<long> live{0};
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(io);
    asio::thread_pool workers;
    tcp::acceptor acceptor;
    asio::steady_timer retryAccept;
    int port = -1;
    std::atomic<bool> stopping{false};

    void accept();
    void stopOnLoop();
};

struct HttpServer::Loop::Connection : std::enable_shared_from_this<Connection>
{
    Connection(Loop& owningLoop, tcp::socket s)
        : loop(owningLoop)
        , socket(std::move(s))
        , timer(owningLoop.io)
        , started(Clock::now())
    {
        boost::system::error_code ec;
        const auto peer = socket.remote_endpoint(ec);
        if (!ec) {
            remoteIp = peer.address().to_string();
            remotePort = peer.port();
        }
        socket.set_option(tcp::no_delay(true), ec);
        ++loop.live;
        loop.connections.insert(this);
    }

    ~Connection()
    {
        loop.connections.erase(this);
        --loop.live;
    }

    Loop& loop;
    tcp::socket socket;
    asio::steady_timer timer;
    std::array<char, 32 * 1024> chunk{};
    std::string buffer;        // bytes read and not yet handed on
    Clock::time_point started; // accept, or the first byte of the request being read
    std::size_t served = 0;
    std::size_t headerEnd = 0; // 0: the header is not complete yet
    std::optional<std::size_t> contentLength;
    bool chunked = false;
    ChunkedBody chunkedBody;
    bool sentContinue = false;
    unsigned timerGeneration = 0; // a wait that fired after it was replaced does nothing
    bool busy = false;            // a request is with a worker or its reply is being written
    bool closed = false;
    std::string remoteIp;
    int remotePort = 0;

    void start() { advance(); }

    // At the deadline, onExpiry runs unless the timer was armed again or disarmed in between.
    template<class F>
    void arm(Clock::time_point deadline, F onExpiry)
    {
        const unsigned generation = ++timerGeneration;
        timer.expires_at(deadline);
        timer.async_wait([self = shared_from_this(), generation, onExpiry](const boost::system::error_code& ec) {
            if (!ec && !self->closed && generation == self->timerGeneration)
                onExpiry(*self);
        });
    }

    void disarm()
    {
        ++timerGeneration;
        timer.cancel();
    }

    void closeNow()
    {
        if (closed)
            return;
        closed = true;
        boost::system::error_code ec;
        disarm();
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }

    // The loop stops: a connection between requests ends now, one with a request in hand after its reply.
    void stop()
    {
        if (!busy)
            closeNow();
    }

    void resetRequest()
    {
        headerEnd = 0;
        contentLength.reset();
        chunked = false;
        chunkedBody = ChunkedBody{};
        sentContinue = false;
    }

    // Reads until a whole request is in the buffer (or a limit is met), then hands it on.
    void advance()
    {
        if (closed)
            return;
        if (headerEnd == 0) {
            const std::size_t end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (buffer.size() > loop.limits.maxHeader)
                    return refuse(431);
                // Waiting for the next request: nothing read yet means idle (or, new, the header's time).
                const bool fresh = served == 0;
                const Clock::time_point deadline =
                    buffer.empty() && !fresh ? started + loop.limits.idleTime : started + loop.limits.headerTime;
                return readMore(deadline, true);
            }
            if (end + 4 > loop.limits.maxHeader)
                return refuse(431);
            headerEnd = end + 4;
            const std::string_view header = std::string_view(buffer).substr(0, end + 2);
            if (const int status = bodyRefusal(header, loop.limits.maxBody))
                return refuse(status);
            const auto encoding = headerValue(header, "Transfer-Encoding");
            chunked = encoding && equalsIgnoringCase(*encoding, "chunked");
            const auto expect = headerValue(header, "Expect");
            const bool waitsToSend = expect && equalsIgnoringCase(*expect, "100-continue");
            if (!chunked) {
                const auto length = headerValue(header, "Content-Length");
                contentLength = length ? std::stoull(std::string(*length)) : 0;
                // The whole body in one block (this moves the buffer: `header` is not used after it).
                if (buffer.capacity() < headerEnd + *contentLength)
                    buffer.reserve(headerEnd + *contentLength);
            }
            if (waitsToSend && !bodyComplete()) {
                // The client waits for this before it sends the body.
                sentContinue = true;
                auto self = shared_from_this();
                asio::async_write(socket, asio::buffer(kContinue.data(), kContinue.size()),
                                  [self](const boost::system::error_code& ec, std::size_t) {
                                      if (ec)
                                          return self->closeNow();
                                      self->advance();
                                  });
                return;
            }
        }
        std::size_t total = 0;
        if (chunked) {
            std::size_t end = 0;
            switch (chunkedBody.advance(std::string_view(buffer).substr(headerEnd), loop.limits.maxBody, end)) {
            case ChunkedBody::State::Bad:
                return refuse(400);
            case ChunkedBody::State::TooLarge:
                return refuse(413);
            case ChunkedBody::State::More:
                return readMore(Clock::now() + loop.limits.readTime, false);
            case ChunkedBody::State::Done:
                total = headerEnd + end;
                break;
            }
        } else {
            if (!bodyComplete())
                return readMore(Clock::now() + loop.limits.readTime, false);
            total = headerEnd + *contentLength;
        }
        dispatch(total);
    }

    bool bodyComplete() const { return !chunked && buffer.size() >= headerEnd + contentLength.value_or(0); }

    void readMore(Clock::time_point deadline, bool forHeader)
    {
        auto self = shared_from_this();
        arm(deadline, [forHeader](Connection& c) {
            // A header begun and not finished in time gets 408; a silent or stalled connection just ends.
            if (forHeader && !c.buffer.empty())
                return c.refuse(408);
            c.closeNow();
        });
        socket.async_read_some(asio::buffer(chunk), [self, forHeader](const boost::system::error_code& ec,
                                                                      std::size_t n) {
            self->disarm();
            if (self->closed)
                return;
            if (ec || n == 0)
                return self->closeNow();
            if (forHeader && self->buffer.empty() && self->served > 0)
                self->started = Clock::now(); // the next request's header time runs from its first byte
            self->buffer.append(self->chunk.data(), n);
            self->advance();
        });
    }

    void dispatch(std::size_t total)
    {
        busy = true;
        ++served;
        std::string request;
        if (total == buffer.size()) {
            request = std::move(buffer);
            buffer = std::string();
        } else {
            request = buffer.substr(0, total);
            buffer.erase(0, total);
        }
        const bool last = served >= loop.limits.keepAliveMax || loop.stopping;
        auto self = shared_from_this();
        asio::post(loop.workers, [self, request = std::move(request), last]() mutable {
            bool closeAfter = false;
            std::string reply;
            const bool large = request.size() >= kLargeRequest;
            try {
                reply = self->loop.owner.handle(request, self->remoteIp, self->remotePort, self->loop.port, last,
                                                closeAfter);
            } catch (...) {
                closeAfter = true;
                reply.clear();
            }
            request = std::string();
            if (large)
                ::malloc_trim(0); // a large body's pages go back to the system now, not at some later free
            // The reference goes with the reply, so that a connection never ends on a worker: its end
            // touches the loop's connection set.
            auto& io = self->loop.io;
            asio::post(io, [self = std::move(self), reply = std::move(reply), closeAfter]() mutable {
                self->writeReply(std::move(reply), closeAfter);
            });
        });
    }

    void writeReply(std::string reply, bool closeAfter)
    {
        if (closed)
            return;
        if (sentContinue && reply.compare(0, kContinue.size(), kContinue) == 0)
            reply.erase(0, kContinue.size());
        if (reply.empty())
            return closeNow();
        auto self = shared_from_this();
        auto bytes = std::make_shared<std::string>(std::move(reply));
        arm(Clock::now() + loop.limits.writeTime, [](Connection& c) { c.closeNow(); });
        asio::async_write(socket, asio::buffer(*bytes),
                          [self, bytes, closeAfter](const boost::system::error_code& ec, std::size_t) mutable {
                              self->disarm();
                              const bool large = bytes->size() >= kLargeRequest;
                              bytes.reset();
                              if (large)
                                  ::malloc_trim(0);
                              self->busy = false;
                              if (ec || closeAfter || self->loop.stopping)
                                  return self->closeNow();
                              self->resetRequest();
                              self->started = Clock::now();
                              self->advance();
                          });
    }

    // A reply of our own, then the connection ends. After a 413 the body the client is sending is read
    // and dropped for a moment, so that closing with unread bytes does not reset the connection before
    // the client has read the reply.
    void refuse(int status)
    {
        busy = true;
        auto self = shared_from_this();
        auto bytes = std::make_shared<std::string>(refusalReply(buffer, status));
        buffer = std::string();
        arm(Clock::now() + loop.limits.writeTime, [](Connection& c) { c.closeNow(); });
        asio::async_write(socket, asio::buffer(*bytes),
                          [self, bytes, status](const boost::system::error_code& ec, std::size_t) {
                              self->disarm();
                              if (ec || status != 413)
                                  return self->closeNow();
                              boost::system::error_code ignored;
                              self->socket.shutdown(tcp::socket::shutdown_send, ignored);
                              self->drainUntil(Clock::now() + std::chrono::seconds(1));
                          });
    }

    void drainUntil(Clock::time_point until)
    {
        auto self = shared_from_this();
        arm(until, [](Connection& c) { c.closeNow(); });
        socket.async_read_some(asio::buffer(chunk), [self, until](const boost::system::error_code& ec, std::size_t) {
            self->disarm();
            if (self->closed)
                return;
            if (ec || Clock::now() >= until)
                return self->closeNow();
            self->drainUntil(until);
        });
    }
};

void HttpServer::Loop::accept()
{
    acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
        if (stopping || !acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors or the like: try again shortly rather than spin.
            retryAccept.expires_after(std::chrono::milliseconds(100));
            retryAccept.async_wait([this](const boost::system::error_code& e) {
                if (!e)
                    accept();
            });
            return;
        }
        std::make_shared<Connection>(*this, std::move(socket))->start();
        accept();
    });
}

void HttpServer::Loop::stopOnLoop()
{
    boost::system::error_code ec;
    acceptor.close(ec);
    retryAccept.cancel();
    // Copied: closing may end a connection, which leaves the set.
    const std::vector<Connection*> open(connections.begin(), connections.end());
    for (Connection* c : open)
        c->stop();
}

HttpServer::HttpServer(ConnectionLimits limits)
    : m_limits(limits)
    , m_loop(std::make_unique<Loop>(*this, m_limits))
{
}

HttpServer::~HttpServer()
{
    m_loop->workers.join();
}

int HttpServer::listenLoopback(int port)
{
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    auto& acceptor = m_loop->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        acceptor.close(ec);
        return -1;
    }
    m_loop->port = acceptor.local_endpoint(ec).port();
    return ec ? -1 : m_loop->port;
}

void HttpServer::serve()
{
    Loop& loop = *m_loop;
    if (!loop.stopping)
        loop.accept();
    // One thread runs every connection; it returns once stopped and every request in hand is answered.
    for (;;) {
        loop.io.run_for(std::chrono::milliseconds(100));
        if (loop.stopping && loop.live == 0)
            break;
    }
    loop.workers.join();
}

void HttpServer::stopServing()
{
    Loop& loop = *m_loop;
    loop.stopping = true;
    asio::post(loop.io, [&loop] { loop.stopOnLoop(); });
}

std::string HttpServer::handle(std::string_view request, const std::string& remoteIp, int remotePort, int localPort,
                               bool last, bool& closeAfter)
{
    std::string reply;
    MemoryStream stream(request, reply, remoteIp, remotePort, localPort);
    bool closed = false;
    const bool ok = process_request(stream, last, closed, nullptr);
    closeAfter = !ok || closed || last;
    return reply;
}

} // namespace veskar::localbase
