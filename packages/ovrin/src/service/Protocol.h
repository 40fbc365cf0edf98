#pragma once

// The worker protocol. Each message is a frame: a 4-byte little-endian length, then that many bytes
// of CBOR. CBOR carries image bytes as binary strings, so scans and aligned pages cross uncopied
// by any text encoding.

#include <ovrin/PagePlan.h>
#include <ovrin/ScanResult.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ovrin::protocol {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

/// Frames above this size are taken for garbage: the largest request carries a scan or a reference
/// page of at most 64 MiB (see ScanLimits.h) and a little more.
constexpr std::uint32_t kMaxFrameBytes = 144u << 20;
/// A reader keeps a buffer up to this size between frames; a larger one is handed back.
constexpr std::size_t kKeptBufferBytes = 4u << 20;

struct AddScanRequest
{
    std::int64_t scanId = 0;
    Bytes bytes;
};
struct ReadQrRequest
{
    std::int64_t scanId = 0;
};
struct AnalyzeRequest
{
    std::int64_t scanId = 0;
    OmrPagePlan plan;
};
struct ReleaseRequest
{
    std::int64_t scanId = 0;
};
using ServiceRequest = std::variant<AddScanRequest, ReadQrRequest, AnalyzeRequest, ReleaseRequest>;

/// "AddScanRequest", "ReadQrRequest", "AnalyzeRequest" or "ReleaseRequest".
std::string kindName(const ServiceRequest& request);

/// A frame that cannot be read: the peer is not speaking this protocol.
class ProtocolError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// One frame: the length of the rest, the length of the CBOR body, the body, then the bytes of
/// every binary value of the message (moved out of `message`, each replaced by its length).
Bytes encodeFrame(Json message);

/// Collects bytes as they arrive and hands out whole messages.
class FrameReader
{
public:
    void append(const std::uint8_t* data, std::size_t size);
    /// The next whole message, or none until more bytes arrive. Throws `ProtocolError`.
    std::optional<Json> next();

private:
    Bytes m_buffer;
    std::size_t m_offset = 0; // consumed bytes at the front, dropped at the next append
};

// The messages: the worker's handshake, a request envelope, and the two replies.
Json readyMessage();
/// The request's body as it travels inside an envelope.
Json encodeRequest(const ServiceRequest& request);
Json envelope(std::int64_t callId, Json request);
Json okReply(std::int64_t callId, Json value);
Json errorReply(std::int64_t callId, Json error, const std::string& trace);

enum class MessageType { ready, envelope, ok, error, unknown };
MessageType typeOf(const Json& message);
std::int64_t callIdOf(const Json& message);

/// Throws `ProtocolError` for a request the worker cannot read. The request's binary values (scan
/// file, reference page) are moved out of `request`, not copied.
ServiceRequest decodeRequest(Json& request);

Json encodePlan(const OmrPagePlan& plan);
/// Moves the reference page out of `plan`.
OmrPagePlan decodePlan(Json& plan);
Json encodeScanResult(const OmrScanResult& result);
OmrScanResult decodeScanResult(const Json& result);

/// The error as kind plus fields. Engine errors keep their type; anything else becomes an
/// `OmrServiceException` carrying the error's text.
Json encodeError(const std::exception_ptr& error);
/// Raises the error again as the type it had in the worker, carrying the worker's stack text.
[[noreturn]] void raiseError(const Json& error, const std::string& trace = {});

} // namespace ovrin::protocol
