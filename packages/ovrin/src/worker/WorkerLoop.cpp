#include "worker/WorkerLoop.h"

#include "service/Protocol.h"
#include "worker/ServiceState.h"
#include "worker/WorkerMemory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace ovrin {
namespace {

bool writeAll(int fd, const protocol::Bytes& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

protocol::Json answer(ServiceState& state, protocol::Json& message)
{
    const std::int64_t callId = protocol::callIdOf(message);
    try {
        return protocol::okReply(callId, state.handle(protocol::decodeRequest(message.at("request"))));
    } catch (...) {
        // An analysis frees its scan whatever the outcome, also when its plan could not be read;
        // a kept scan would hold one of the few open places until the worker restarts.
        const protocol::Json& request = message.at("request");
        if (request.value("kind", std::string()) == "AnalyzeRequest" && request.contains("scanId")
            && request["scanId"].is_number_integer())
            state.handle(protocol::ReleaseRequest{request["scanId"].get<std::int64_t>()});
        std::string trace = "ovrin-worker " + std::to_string(::getpid()) + ", call " + std::to_string(callId);
        if (message.at("request").contains("kind"))
            trace += ", " + message.at("request").value("kind", std::string());
        return protocol::errorReply(callId, protocol::encodeError(std::current_exception()), trace);
    }
}

} // namespace

int serveRequests(int inputFd, int outputFd, ServiceState& state)
{
    if (!writeAll(outputFd, protocol::encodeFrame(protocol::readyMessage())))
        return 3;
    protocol::FrameReader reader;
    std::vector<std::uint8_t> chunk(1 << 20);
    for (;;) {
        const ssize_t n = ::read(inputFd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return 0; // the service closed our input: it is gone or done with us
        if (n < 0) {
            std::perror("ovrin-worker: read");
            return 2;
        }
        reader.append(chunk.data(), static_cast<std::size_t>(n));
        try {
            while (auto message = reader.next()) {
                if (protocol::typeOf(*message) != protocol::MessageType::envelope)
                    continue;
                if (!writeAll(outputFd, protocol::encodeFrame(answer(state, *message))))
                    return 3;
                // A page leaves freed images of many sizes between the live ones.
                handBackFreedMemory();
            }
        } catch (const protocol::ProtocolError& error) {
            std::fprintf(stderr, "ovrin-worker: unreadable request: %s\n", error.what());
            return 2;
        }
    }
}

} // namespace ovrin
