#include "service/Protocol.h"

#include <ovrin/MarkClassifier.h>
#include <ovrin/OrtRuntime.h>
#include <ovrin/ServiceErrors.h>

#include <cstring>

namespace ovrin::protocol {
namespace {

constexpr const char* kType = "type";

Json binary(const Bytes& bytes)
{
    return Json::binary(bytes);
}

Bytes bytesOf(const Json& value)
{
    if (!value.is_binary())
        throw ProtocolError("expected binary data");
    const auto& data = value.get_binary();
    return Bytes(data.begin(), data.end());
}

template<class T>
[[noreturn]] void raiseMessageOnly(const Json& error)
{
    throw T(error.value("message", std::string()));
}

} // namespace

std::string kindName(const ServiceRequest& request)
{
    static constexpr const char* kNames[] = {"AddScanRequest", "ReadQrRequest", "AnalyzeRequest", "ReleaseRequest"};
    return kNames[request.index()];
}

Bytes encodeFrame(const Json& message)
{
    const Bytes body = Json::to_cbor(message);
    const auto size = static_cast<std::uint32_t>(body.size());
    Bytes frame(4 + body.size());
    for (int i = 0; i < 4; ++i)
        frame[i] = static_cast<std::uint8_t>(size >> (8 * i));
    std::memcpy(frame.data() + 4, body.data(), body.size());
    return frame;
}

void FrameReader::append(const std::uint8_t* data, std::size_t size)
{
    // Drop what was read: only the tail of a frame still arriving is left to move.
    if (m_offset > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_offset));
        m_offset = 0;
    }
    m_buffer.insert(m_buffer.end(), data, data + size);
}

std::optional<Json> FrameReader::next()
{
    const std::size_t available = m_buffer.size() - m_offset;
    if (available < 4)
        return std::nullopt;
    const std::uint8_t* head = m_buffer.data() + m_offset;
    const std::uint32_t size = head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t(head[3]) << 24);
    if (size > kMaxFrameBytes)
        throw ProtocolError("frame of " + std::to_string(size) + " bytes");
    if (available < 4 + std::size_t(size))
        return std::nullopt;
    Json message;
    try {
        message = Json::from_cbor(head + 4, head + 4 + size);
    } catch (const Json::exception& error) {
        throw ProtocolError(error.what());
    }
    m_offset += 4 + size;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    return message;
}

Json readyMessage()
{
    return Json{{kType, "ready"}};
}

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

Json errorReply(std::int64_t callId, Json error, const std::string& trace)
{
    return Json{{kType, "err"}, {"id", callId}, {"error", std::move(error)}, {"trace", trace}};
}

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

std::int64_t callIdOf(const Json& message)
{
    return message.at("id").get<std::int64_t>();
}

ServiceRequest decodeRequest(const Json& request)
{
    try {
        const std::string kind = request.at("kind").get<std::string>();
        const auto scanId = request.at("scanId").get<std::int64_t>();
        if (kind == "AddScanRequest")
            return AddScanRequest{scanId, bytesOf(request.at("bytes"))};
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
    const OmrConfig& c = plan.config;
    return Json{{"id", plan.id},
                {"templateJson", plan.templateJson},
                {"config", {c.featureBudget, c.composeWarp, c.batchClassify, c.bubblePaddingRatio, c.minInliers}},
                {"referencePng", binary(plan.referencePng)}};
}

OmrPagePlan decodePlan(const Json& plan)
{
    OmrPagePlan decoded;
    decoded.id = plan.at("id").get<std::string>();
    decoded.templateJson = plan.at("templateJson").get<std::string>();
    const Json& c = plan.at("config");
    decoded.config = OmrConfig{c.at(0).get<int>(), c.at(1).get<bool>(), c.at(2).get<bool>(), c.at(3).get<double>(),
                               c.at(4).get<int>()};
    decoded.referencePng = bytesOf(plan.at("referencePng"));
    return decoded;
}

Json encodeScanResult(const OmrScanResult& result)
{
    Json answers = Json::array();
    for (const auto& [label, marked] : result.answers)
        answers.push_back({label, marked});
    Json confidences = Json::array();
    for (const auto& [label, confidence] : result.confidences)
        confidences.push_back({label, confidence});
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

Json encodeError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ClassifierException& e) {
        Json encoded = {{"kind", e.kindName()}, {"message", e.message()}};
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
        return {{"kind", "OmrServiceException"}, {"message", e.what()}};
    } catch (...) {
        return {{"kind", "OmrServiceException"}, {"message", "nieznany błąd procesu roboczego"}};
    }
}

namespace {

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
    if (kind == "AlignmentException")
        throw AlignmentException(static_cast<AlignmentFailure>(error.value("failure", 0)), message);
    if (kind == "TimeoutException")
        throw TimeoutException(message, std::chrono::microseconds(error.value("durationUs", std::int64_t{0})));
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
    if (kind == "OmrServiceException")
        raiseMessageOnly<OmrServiceException>(error);
    // A kind this side does not know still arrives, with its name kept in the text.
    throw OmrServiceException(kind + ": " + message);
}

} // namespace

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
