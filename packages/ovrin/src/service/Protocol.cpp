/*
 * Carries messages over a byte stream as length-prefixed frames and converts requests, replies,
 * results and errors to and from JSON. Going out, a message built here is passed to `encodeFrame`;
 * coming in, raw bytes go to `FrameReader::append`, `next` hands back whole messages, and `typeOf`
 * sorts them before their ids and contents are read. Attachments are matched to their places by
 * order alone, so writer and reader must walk a message the same way. Keys, array positions and
 * kind names are likewise shared by each encoder and its decoder, and have to change together.
 */
#include "service/Protocol.h"

#include <ovrin/MarkClassifier.h>
#include <ovrin/OrtRuntime.h>
#include <ovrin/ScanFiles.h>
#include <ovrin/ServiceErrors.h>

#include <algorithm>
#include <cstring>

namespace ovrin::protocol {
namespace {

constexpr const char* kType = "type";

Json binary(const Bytes& bytes)
{
    return Json::binary(bytes);
}

// Copies, because the message is const here; `takeBytes` is the variant that moves.
Bytes bytesOf(const Json& value)
{
    if (!value.is_binary())
        throw ProtocolError("expected binary data");
    const auto& data = value.get_binary();
    return Bytes(data.begin(), data.end());
}

// Taken out of the message rather than copied: a scan file can be tens of megabytes.
Bytes takeBytes(Json& value)
{
    // The value stays binary but its content is gone afterwards, so a message can be read this way
    // just once.
    if (!value.is_binary())
        throw ProtocolError("expected binary data");
    // nlohmann wraps the bytes in a type derived from the container; the cast reaches the plain
    // vector so that it can be moved.
    return std::move(static_cast<Bytes&>(value.get_binary()));
}

template<class T>
[[noreturn]] void raiseMessageOnly(const Json& error)
{
    throw T(error.value("message", std::string()));
}

} // namespace

// The names are picked by variant index, so their order must follow the alternatives of
// `ServiceRequest`. `decodeRequest` compares against the same strings.
std::string kindName(const ServiceRequest& request)
{
    static constexpr const char* kNames[] = {"AddScanRequest", "ReadQrRequest", "AnalyzeRequest", "ReleaseRequest"};
    return kNames[request.index()];
}

namespace {

// Lowest byte first: 0x10 0x01 0x00 0x00 gives 0x0110, or 272. The last byte is widened to
// unsigned before the shift, since a promoted int could be shifted into its sign bit.
std::uint32_t readU32(const std::uint8_t* at)
{
    return at[0] | (at[1] << 8) | (at[2] << 16) | (std::uint32_t(at[3]) << 24);
}

void writeU32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Every binary value of a message, in one fixed order (object keys sorted, array items in turn).
template<class Visit>
void forEachBinary(Json& value, const Visit& visit)
{
    // The visitor may replace the value it is given, as both callers do; the replacement is not
    // visited again.
    if (value.is_binary()) {
        visit(value);
    } else if (value.is_structured()) {
        for (auto& item : value)
            forEachBinary(item, visit);
    }
}

// The width of a 64-bit length, written lowest byte first.
constexpr std::size_t kPlaceholderBytes = 8;

} // namespace

// A frame is a 4-byte size that does not count itself, a 4-byte body size, the CBOR body and then
// the attachments. A 100-byte body with one attachment of 1000 bytes makes 1108 bytes, with 1104
// in the first field and 100 in the second. The message is taken by value because its binary
// values are moved out.
Bytes encodeFrame(Json message)
{
    // Binary values (scan files, reference and aligned pages) travel after the CBOR body, each in
    // its place replaced by its length: the reader then copies each one once, at its exact size,
    // instead of growing it byte by byte and copying the whole message as the CBOR parser does.
    std::vector<Bytes> attachments;
    std::size_t attached = 0;
    forEachBinary(message, [&](Json& value) {
        Bytes bytes = std::move(static_cast<Bytes&>(value.get_binary()));
        Bytes length(kPlaceholderBytes);
        for (std::size_t i = 0; i < kPlaceholderBytes; ++i)
            length[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(bytes.size()) >> (8 * i));
        // Has to happen before `to_cbor`, so that the body holds the 8-byte length and not the
        // data.
        value = Json::binary(std::move(length));
        attached += bytes.size();
        attachments.push_back(std::move(bytes));
    });
    const Bytes body = Json::to_cbor(message);
    Bytes frame(8 + body.size() + attached);
    writeU32(frame.data(), static_cast<std::uint32_t>(frame.size() - 4));
    writeU32(frame.data() + 4, static_cast<std::uint32_t>(body.size()));
    std::memcpy(frame.data() + 8, body.data(), body.size());
    std::size_t at = 8 + body.size();
    for (const Bytes& bytes : attachments) {
        // An empty vector may have a null data pointer, which `memcpy` must not be given even for
        // zero bytes.
        if (!bytes.empty())
            std::memcpy(frame.data() + at, bytes.data(), bytes.size());
        at += bytes.size();
    }
    return frame;
}

// Accepts pieces of any size: a frame may arrive in many calls, and one call may bring several
// frames. Nothing is parsed or refused here; that is left to `next`.
void FrameReader::append(const std::uint8_t* data, std::size_t size)
{
    // Drop what was read: only the tail of a frame still arriving is left to move.
    if (m_offset > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_offset));
        m_offset = 0;
    }
    // Once a frame's length is known, room for all of it is made at once: growing by doubling
    // would copy a large scan several times and could leave twice its size reserved.
    if (m_buffer.size() < 4 && m_buffer.size() + size >= 4) {
        // The length itself may be split between calls. With 3 bytes buffered, the fourth comes
        // from `data`, and the condition above makes sure it is there.
        std::uint8_t head[4];
        const std::size_t have = m_buffer.size();
        std::copy(m_buffer.begin(), m_buffer.end(), head);
        std::copy(data, data + (4 - have), head + have);
        const std::uint32_t frame = readU32(head);
        // A length over the limit reserves nothing; `next` throws when it reads it.
        if (frame <= kMaxFrameBytes)
            m_buffer.reserve(4 + std::size_t(frame));
    }
    m_buffer.insert(m_buffer.end(), data, data + size);
}

// Returns nothing until a whole frame is buffered, so callers repeat it after each `append` until
// it comes back empty. The offset moves on success alone: after a `ProtocolError` the same frame
// is still at the front, and another call meets it again.
std::optional<Json> FrameReader::next()
{
    const std::size_t available = m_buffer.size() - m_offset;
    if (available < 4)
        return std::nullopt;
    const std::uint8_t* head = m_buffer.data() + m_offset;
    const std::uint32_t size = readU32(head);
    // Tested before waiting for the rest, so that an oversized length fails at once instead of
    // having the buffer filled up to it.
    if (size > kMaxFrameBytes)
        throw ProtocolError("frame of " + std::to_string(size) + " bytes");
    if (available < 4 + std::size_t(size))
        return std::nullopt;
    // The first test must stay first: it makes sure the body size was received and keeps `size -
    // 4` from wrapping around. With a size of 1104 the body may take up to 1100 bytes.
    if (size < 4 || readU32(head + 4) > size - 4)
        throw ProtocolError("frame of " + std::to_string(size) + " bytes without a readable body");
    const std::uint32_t bodySize = readU32(head + 4);
    const std::uint8_t* body = head + 8;
    const std::uint8_t* attachment = body + bodySize;
    // Bounds this frame, not the buffer, which may already hold the start of the next one.
    const std::uint8_t* const end = head + 4 + size;
    Json message;
    try {
        message = Json::from_cbor(body, body + bodySize);
        forEachBinary(message, [&](Json& value) {
            const auto& placeholder = value.get_binary();
            // `encodeFrame` leaves nothing but 8-byte lengths in binary values, so another size
            // means the body was not written by it.
            if (placeholder.size() != kPlaceholderBytes)
                throw ProtocolError("binary value without its length");
            std::uint64_t length = 0;
            for (std::size_t i = 0; i < kPlaceholderBytes; ++i)
                length |= std::uint64_t(placeholder[i]) << (8 * i);
            // Compares with the bytes left rather than adding to the pointer, which a huge length
            // could carry past the buffer.
            if (length > std::uint64_t(end - attachment))
                throw ProtocolError("binary value of " + std::to_string(length) + " bytes past the frame's end");
            value = Json::binary(Bytes(attachment, attachment + length));
            // The next binary value starts where this one ends, which is why the visiting order
            // matters.
            attachment += length;
        });
    } catch (const Json::exception& error) {
        throw ProtocolError(error.what());
    }
    // The lengths have to use up the frame exactly; a remainder means that sizes and content
    // disagree.
    if (attachment != end)
        throw ProtocolError("frame with " + std::to_string(end - attachment) + " unread bytes");
    // Frames behind this one stay in the buffer for the following calls.
    m_offset += 4 + size;
    if (m_offset == m_buffer.size()) {
        // Everything was read: hand a large frame's memory back now instead of keeping it for
        // the rest of the process (the message holds its own copy).
        if (m_buffer.capacity() > kKeptBufferBytes)
            Bytes().swap(m_buffer);
        else
            m_buffer.clear();
        m_offset = 0;
    }
    return message;
}

Json readyMessage()
{
    return Json{{kType, "ready"}};
}

// Each kind carries a scan id; two of them add a payload. The request is const, so its bytes are
// copied into the message.
Json encodeRequest(const ServiceRequest& request)
{
    Json body = {{"kind", kindName(request)}};
    std::visit(
        [&body](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            body["scanId"] = r.scanId;
            if constexpr (std::is_same_v<R, AddScanRequest>)
                body["bytes"] = binary(r.bytes);
            if constexpr (std::is_same_v<R, AnalyzeRequest>)
                body["plan"] = encodePlan(r.plan);
        },
        request);
    return body;
}

Json envelope(std::int64_t callId, Json request)
{
    return Json{{kType, "envelope"}, {"id", callId}, {"request", std::move(request)}};
}

Json okReply(std::int64_t callId, Json value)
{
    return Json{{kType, "ok"}, {"id", callId}, {"value", std::move(value)}};
}

// The trace travels beside the error rather than in it, and `raiseError` puts it back on the
// exception.
Json errorReply(std::int64_t callId, Json error, const std::string& trace)
{
    return Json{{kType, "err"}, {"id", callId}, {"error", std::move(error)}, {"trace", trace}};
}

// Answers `unknown` for a malformed message instead of throwing. The object test comes first
// because `contains` finds nothing and `value` throws on other JSON types; a missing id becomes
// null, which fails the integer test.
MessageType typeOf(const Json& message)
{
    if (!message.is_object() || !message.contains(kType) || !message[kType].is_string())
        return MessageType::unknown;
    const auto& type = message[kType].get_ref<const std::string&>();
    if (type == "ready")
        return MessageType::ready;
    if (type == "envelope" && message.contains("request") && message.value("id", Json()).is_number_integer())
        return MessageType::envelope;
    if (type == "ok" && message.value("id", Json()).is_number_integer())
        return MessageType::ok;
    if (type == "err" && message.value("id", Json()).is_number_integer() && message.contains("error"))
        return MessageType::error;
    return MessageType::unknown;
}

// Meant for messages that `typeOf` found to be an envelope, ok or error. A ready message has no
// id, and `at` throws nlohmann's own exception for it.
std::int64_t callIdOf(const Json& message)
{
    return message.at("id").get<std::int64_t>();
}

// Takes a mutable message because scan bytes and the reference page are moved out of it, so it can
// be decoded once. Missing keys and wrong types surface as `ProtocolError`.
ServiceRequest decodeRequest(Json& request)
{
    try {
        const std::string kind = request.at("kind").get<std::string>();
        const auto scanId = request.at("scanId").get<std::int64_t>();
        if (kind == "AddScanRequest")
            return AddScanRequest{scanId, takeBytes(request.at("bytes"))};
        if (kind == "ReadQrRequest")
            return ReadQrRequest{scanId};
        if (kind == "AnalyzeRequest")
            return AnalyzeRequest{scanId, decodePlan(request.at("plan"))};
        if (kind == "ReleaseRequest")
            return ReleaseRequest{scanId};
        throw ProtocolError("unknown request " + kind);
    } catch (const Json::exception& error) {
        throw ProtocolError(error.what());
    }
}

Json encodePlan(const OmrPagePlan& plan)
{
    // The settings travel as a bare array, so their positions are the format: `decodePlan` reads
    // int, bool, bool, double, int in this order.
    const OmrConfig& c = plan.config;
    return Json{{"id", plan.id},
                {"templateJson", plan.templateJson},
                {"config", {c.featureBudget, c.composeWarp, c.batchClassify, c.bubblePaddingRatio, c.minInliers}},
                {"referencePng", binary(plan.referencePng)}};
}

OmrPagePlan decodePlan(Json& plan)
{
    OmrPagePlan decoded;
    decoded.id = plan.at("id").get<std::string>();
    decoded.templateJson = plan.at("templateJson").get<std::string>();
    const Json& c = plan.at("config");
    // Braces fill `OmrConfig` by position too, so reordering its fields would mix up settings of
    // the same type without an error.
    decoded.config = OmrConfig{c.at(0).get<int>(), c.at(1).get<bool>(), c.at(2).get<bool>(), c.at(3).get<double>(),
                               c.at(4).get<int>()};
    decoded.referencePng = takeBytes(plan.at("referencePng"));
    return decoded;
}

Json encodeScanResult(const OmrScanResult& result)
{
    // Pairs in an array rather than an object, since object keys would be sorted and the order of
    // the labels lost.
    Json answers = Json::array();
    for (const auto& [label, marked] : result.answers)
        answers.push_back({label, marked});
    Json confidences = Json::array();
    for (const auto& [label, confidence] : result.confidences)
        confidences.push_back({label, confidence});
    // Null stands for a page without an alignment report; the decoder tests for it before reading
    // the five numbers.
    Json report = nullptr;
    if (const auto& r = result.alignmentReport)
        report = {r->keypoints, r->matches, r->goodMatches, r->inliers, r->rotationDegrees};
    return Json{{"answers", std::move(answers)},
                {"confidences", std::move(confidences)},
                {"multiMarked", result.multiMarked},
                {"alignmentReport", std::move(report)},
                {"rotation", result.rotation},
                {"alignedPng", binary(result.alignedPng)},
                {"engineTimeUs", result.engineTime.count()}};
}

OmrScanResult decodeScanResult(const Json& value)
{
    try {
        OmrScanResult result;
        for (const Json& entry : value.at("answers"))
            result.answers.insertOrAssign(entry.at(0).get<std::string>(), entry.at(1).get<std::vector<int>>());
        for (const Json& entry : value.at("confidences"))
            result.confidences.insertOrAssign(entry.at(0).get<std::string>(), entry.at(1).get<double>());
        result.multiMarked = value.at("multiMarked").get<bool>();
        // Reads by position: keypoints, matches, good matches, inliers, rotation.
        if (const Json& r = value.at("alignmentReport"); !r.is_null())
            result.alignmentReport = AlignmentReport{r.at(0).get<int>(), r.at(1).get<int>(), r.at(2).get<int>(),
                                                     r.at(3).get<int>(), r.at(4).get<int>()};
        result.rotation = value.at("rotation").get<int>();
        result.alignedPng = bytesOf(value.at("alignedPng"));
        result.engineTime = std::chrono::microseconds(value.at("engineTimeUs").get<std::int64_t>());
        return result;
    } catch (const Json::exception& error) {
        throw ProtocolError(error.what());
    }
}

// Describes an exception as JSON for `raiseTyped` to rebuild. The first matching catch wins, so
// the clauses run from special to general; with `Error` at the top, types derived from it would
// lose their extra fields.
Json encodeError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ClassifierException& e) {
        Json encoded = {{"kind", e.kindName()}, {"message", e.message()}};
        // Optional fields are written when set, and their absence is read back as an empty
        // optional.
        if (e.model())
            encoded["model"] = *e.model();
        if (e.cropIndex())
            encoded["cropIndex"] = *e.cropIndex();
        return encoded;
    } catch (const OrtException& e) {
        Json encoded = {{"kind", e.kindName()}, {"message", e.message()}};
        if (e.code())
            encoded["code"] = *e.code();
        return encoded;
    } catch (const AlignmentException& e) {
        return {{"kind", e.kindName()}, {"message", e.what()}, {"failure", static_cast<int>(e.kind())}};
    } catch (const TimeoutException& e) {
        return {{"kind", e.kindName()}, {"message", e.message()}, {"durationUs", e.duration().count()}};
    } catch (const Error& e) {
        return {{"kind", e.kindName()}, {"message", e.what()}};
    } catch (const std::exception& e) {
        // Exceptions from outside the `Error` family have no kind name, so they arrive as a
        // general service error with their text kept.
        return {{"kind", "OmrServiceException"}, {"message", e.what()}};
    } catch (...) {
        return {{"kind", "OmrServiceException"}, {"message", "nieznany błąd procesu roboczego"}};
    }
}

namespace {

// Picks the exception type from the kind string, which has to match what `kindName` gave on the
// sending side. A missing text becomes an empty string.
[[noreturn]] void raiseTyped(const Json& error)
{
    const std::string kind = error.value("kind", std::string());
    const std::string message = error.value("message", std::string());
    if (kind == "ClassifierException") {
        std::optional<std::string> model;
        std::optional<int> cropIndex;
        if (error.contains("model"))
            model = error["model"].get<std::string>();
        if (error.contains("cropIndex"))
            cropIndex = error["cropIndex"].get<int>();
        throw ClassifierException(message, model, cropIndex);
    }
    if (kind == "OrtException") {
        std::optional<int> code;
        if (error.contains("code"))
            code = error["code"].get<int>();
        throw OrtException(message, code);
    }
    // The failure reason crosses as its enum number, so both sides must number `AlignmentFailure`
    // alike. A missing one is read as 0.
    if (kind == "AlignmentException")
        throw AlignmentException(static_cast<AlignmentFailure>(error.value("failure", 0)), message);
    if (kind == "TimeoutException")
        throw TimeoutException(message, std::chrono::microseconds(error.value("durationUs", std::int64_t{0})));
    // Built without arguments, so the message received is not used.
    if (kind == "QrNotFoundException")
        throw QrNotFoundException();
    if (kind == "QrDecodeError")
        raiseMessageOnly<QrDecodeError>(error);
    if (kind == "FormatError")
        raiseMessageOnly<FormatError>(error);
    if (kind == "UnsupportedOperationError")
        raiseMessageOnly<UnsupportedOperationError>(error);
    if (kind == "ArgumentError")
        raiseMessageOnly<ArgumentError>(error);
    if (kind == "StateError")
        raiseMessageOnly<StateError>(error);
    if (kind == "RangeError")
        raiseMessageOnly<RangeError>(error);
    if (kind == "TypeError")
        raiseMessageOnly<TypeError>(error);
    if (kind == "ScanImageRejectedException")
        raiseMessageOnly<ScanImageRejectedException>(error);
    if (kind == "OmrServiceException")
        raiseMessageOnly<OmrServiceException>(error);
    // A kind this side does not know still arrives, with its name kept in the text.
    throw OmrServiceException(kind + ": " + message);
}

} // namespace

// Never returns normally: `raiseTyped` throws in each case. The exception is caught by reference
// and passed on with a bare `throw`, which keeps its real type; `throw raised` would cut it down
// to a plain `Error`.
void raiseError(const Json& error, const std::string& trace)
{
    try {
        raiseTyped(error);
    } catch (Error& raised) {
        raised.setStackTrace(trace);
        throw;
    }
}

} // namespace ovrin::protocol
