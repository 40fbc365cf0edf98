/*
 * Checks what passes between the service and its worker process by encoding values, decoding them
 * and comparing the two sides. Messages are JSON packed as CBOR, and on the stream a four-byte
 * length precedes each body. The error test sends exceptions through roundTrip() and reads them
 * back with as(). The stream tests feed a FrameReader in pieces and call next() until it has no
 * complete message left. Damaged input must raise ProtocolError.
 */
#include "service/Protocol.h"

#include <ovrin/MarkClassifier.h>
#include <ovrin/OrtRuntime.h>
#include <ovrin/ServiceErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ovrin;
using protocol::Json;

namespace {

/// Sends the error across as the worker does and returns what the caller raises from it.
std::exception_ptr roundTrip(std::exception_ptr error)
{
    // Going through CBOR bytes proves that the encoded error holds nothing that exists only in
    // memory.
    const Json wire = Json::from_cbor(Json::to_cbor(protocol::encodeError(error)));
    try {
        protocol::raiseError(wire);
    } catch (...) {
        // The pointer keeps the exception alive with its real type after this block ends.
        return std::current_exception();
    }
    return nullptr;
}

// Looks inside an exception_ptr, which can be done only by rethrowing it. The match is copied into
// keep, so the returned pointer stays valid for as long as keep holds that copy.
template<class E>
const E* as(const std::exception_ptr& error, std::unique_ptr<E>& keep)
{
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        keep = std::make_unique<E>(e);
    } catch (...) {
    }
    return keep.get();
}

} // namespace

// Beyond the type, the fields behind each text must survive: model and crop number, runtime code,
// and kind of alignment failure.
TEST(ProtocolTest, EngineErrorsKeepTheirTypeAndFields)
{
    std::unique_ptr<ClassifierException> classifier;
    ASSERT_TRUE(as(roundTrip(std::make_exception_ptr(ClassifierException("zwrócił", "m.onnx", 3))), classifier));
    EXPECT_EQ(classifier->toString(), "ClassifierException (model m.onnx, wycinek 3): zwrócił");

    std::unique_ptr<OrtException> ort;
    ASSERT_TRUE(as(roundTrip(std::make_exception_ptr(OrtException("bad input", 2))), ort));
    EXPECT_EQ(ort->toString(), "OrtException (2): bad input");

    std::unique_ptr<AlignmentException> alignment;
    ASSERT_TRUE(as(roundTrip(std::make_exception_ptr(AlignmentException(AlignmentFailure::tooFewInliers, "za mało"))),
                   alignment));
    EXPECT_EQ(alignment->kind(), AlignmentFailure::tooFewInliers);
    EXPECT_STREQ(alignment->what(), "za mało");

    std::unique_ptr<QrNotFoundException> qr;
    EXPECT_TRUE(as(roundTrip(std::make_exception_ptr(QrNotFoundException())), qr));
    std::unique_ptr<FormatError> format;
    ASSERT_TRUE(as(roundTrip(std::make_exception_ptr(FormatError("'<template>' is missing required key 'x'"))),
                   format));
    EXPECT_STREQ(format->what(), "'<template>' is missing required key 'x'");

    // What is not an engine error arrives as a service error with its text.
    std::unique_ptr<OmrServiceException> foreign;
    ASSERT_TRUE(as(roundTrip(std::make_exception_ptr(std::length_error("vector too long"))), foreign));
    EXPECT_EQ(foreign->toString(), "OmrServiceException: vector too long");
    // A thrown int has no text of its own, so a fixed message takes its place.
    ASSERT_TRUE(as(roundTrip(std::make_exception_ptr(42)), foreign));
    EXPECT_EQ(foreign->message(), "nieznany błąd procesu roboczego");
    // A kind the caller does not know still becomes a service error and keeps the failure visible.
    EXPECT_THROW(protocol::raiseError({{"kind", "SomethingNew"}, {"message", "m"}}), OmrServiceException);
}

TEST(ProtocolTest, FramesSurviveArbitrarySplitsAndRefuseGarbage)
{
    OmrScanResult result;
    // q2 goes in before q1, so a container that sorted its keys would be caught by the order check
    // below.
    result.answers.insertOrAssign("q2", {0, 3});
    result.answers.insertOrAssign("q1", {});
    result.confidences.insertOrAssign("q2", 0.5);
    // NaN is the delicate value here, as JSON text has no form for it while CBOR floats do. It is
    // checked with isnan() later because NaN does not equal itself.
    result.confidences.insertOrAssign("q1", std::numeric_limits<double>::quiet_NaN());
    result.alignmentReport = AlignmentReport{100, 90, 13, 12, 90};
    result.rotation = 90;
    // The bytes 0 and 255 would be cut or altered if the image were handled as text.
    result.alignedPng = {0x89, 'P', 'N', 'G', 0, 255};
    // The odd microseconds would be lost by rounding to milliseconds.
    result.engineTime = std::chrono::microseconds(1234567);

    protocol::Bytes stream;
    for (std::int64_t id : {1, 2}) {
        const auto frame = protocol::encodeFrame(protocol::okReply(id, protocol::encodeScanResult(result)));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    protocol::FrameReader reader;
    std::vector<Json> messages;
    for (std::size_t i = 0; i < stream.size(); i += 7) { // seven bytes at a time, frames cut anywhere
        reader.append(stream.data() + i, std::min<std::size_t>(7, stream.size() - i));
        // next() gives nothing until a frame is complete, and the loop takes out whatever the
        // latest piece has finished.
        while (auto message = reader.next())
            messages.push_back(*message);
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(protocol::callIdOf(messages[1]), 2);
    const OmrScanResult back = protocol::decodeScanResult(messages[0]["value"]);
    EXPECT_EQ(back.answers, result.answers);
    EXPECT_EQ(back.answers.begin()->first, "q2") << "strip order is kept";
    EXPECT_TRUE(std::isnan(*back.confidences.find("q1")));
    EXPECT_EQ(back.alignmentReport, result.alignmentReport);
    EXPECT_EQ(back.alignedPng, result.alignedPng);
    EXPECT_EQ(back.engineTime, result.engineTime);

    protocol::FrameReader garbage;
    const std::string text = "garbage, not frames";
    // The first four letters, "garb", read as a length of about 1.65 billion. The reader must
    // refuse that at once and not wait for so many bytes.
    garbage.append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_THROW(garbage.next(), protocol::ProtocolError);
    protocol::FrameReader badBody;
    // The length of 2 is correct, lowest byte first, but the body is not CBOR: 0xff is the break
    // code and can't begin a value.
    const std::uint8_t frame[] = {2, 0, 0, 0, 0xff, 0xff};
    badBody.append(frame, sizeof frame);
    EXPECT_THROW(badBody.next(), protocol::ProtocolError);
}

TEST(ProtocolTest, RequestsCarryTheirBytesWholeAndCutFramesAreRefused)
{
    // A scan file and a plan's reference page travel beside the message body; an empty one too.
    protocol::Bytes scan(300'000);
    // i * 31 alone repeats every 256 bytes. The slow i / 977 shifts the pattern, so a lost or
    // moved block shows up in the comparison.
    for (std::size_t i = 0; i < scan.size(); ++i)
        scan[i] = static_cast<std::uint8_t>(i * 31 + i / 977);
    OmrPagePlan plan;
    plan.id = "abc#1";
    plan.templateJson = R"({"pageDimensions":[10,20]})";
    plan.referencePng = {0x89, 'P', 'N', 'G', 0, 7, 255};
    const std::vector<protocol::ServiceRequest> requests = {
        protocol::AddScanRequest{5, scan}, protocol::AnalyzeRequest{6, plan}, protocol::AddScanRequest{7, {}}};
    protocol::Bytes stream;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto frame =
            protocol::encodeFrame(protocol::envelope(std::int64_t(i), protocol::encodeRequest(requests[i])));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    protocol::FrameReader reader;
    std::vector<protocol::ServiceRequest> decoded;
    for (std::size_t i = 0; i < stream.size(); i += 65536) {
        reader.append(stream.data() + i, std::min<std::size_t>(65536, stream.size() - i));
        // One piece can finish several frames, such as the short ones after the scan, so the
        // reader is drained before the next append.
        while (auto message = reader.next())
            decoded.push_back(protocol::decodeRequest((*message)["request"]));
    }
    ASSERT_EQ(decoded.size(), 3u);
    EXPECT_EQ(std::get<protocol::AddScanRequest>(decoded[0]).scanId, 5);
    EXPECT_EQ(std::get<protocol::AddScanRequest>(decoded[0]).bytes, scan);
    const auto& analyze = std::get<protocol::AnalyzeRequest>(decoded[1]);
    EXPECT_EQ(analyze.plan.id, plan.id);
    EXPECT_EQ(analyze.plan.templateJson, plan.templateJson);
    EXPECT_EQ(analyze.plan.referencePng, plan.referencePng);
    EXPECT_TRUE(std::get<protocol::AddScanRequest>(decoded[2]).bytes.empty());

    // A frame whose binary value claims more bytes than the frame holds, or that leaves bytes
    // unread, is not this protocol.
    auto damaged = protocol::encodeFrame(protocol::encodeRequest(protocol::AddScanRequest{1, {1, 2, 3}}));
    // Both variants change the body by one byte, first one fewer, then one more.
    for (const int change : {-1, +1}) {
        protocol::Bytes frame = damaged;
        if (change < 0) {
            frame.pop_back();
        } else {
            frame.push_back(0);
        }
        // The length is rewritten to match the changed body, which leaves the fault inside it.
        // With the old length, a shortened frame would merely look incomplete, and the extra byte
        // would count as the start of another frame.
        const auto rest = static_cast<std::uint32_t>(frame.size() - 4);
        // Lowest byte first: a body of 300 bytes would be written as 44, 1, 0, 0.
        for (int b = 0; b < 4; ++b)
            frame[b] = static_cast<std::uint8_t>(rest >> (8 * b));
        protocol::FrameReader cut;
        cut.append(frame.data(), frame.size());
        EXPECT_THROW(cut.next(), protocol::ProtocolError) << "change " << change;
    }
}
