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
    const Json wire = Json::from_cbor(Json::to_cbor(protocol::encodeError(error)));
    try {
        protocol::raiseError(wire);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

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
    ASSERT_TRUE(as(roundTrip(std::make_exception_ptr(42)), foreign));
    EXPECT_EQ(foreign->message(), "nieznany błąd procesu roboczego");
    EXPECT_THROW(protocol::raiseError({{"kind", "SomethingNew"}, {"message", "m"}}), OmrServiceException);
}

TEST(ProtocolTest, FramesSurviveArbitrarySplitsAndRefuseGarbage)
{
    OmrScanResult result;
    result.answers.insertOrAssign("q2", {0, 3});
    result.answers.insertOrAssign("q1", {});
    result.confidences.insertOrAssign("q2", 0.5);
    result.confidences.insertOrAssign("q1", std::numeric_limits<double>::quiet_NaN());
    result.alignmentReport = AlignmentReport{100, 90, 13, 12, 90};
    result.rotation = 90;
    result.alignedPng = {0x89, 'P', 'N', 'G', 0, 255};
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
    garbage.append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_THROW(garbage.next(), protocol::ProtocolError);
    protocol::FrameReader badBody;
    const std::uint8_t frame[] = {2, 0, 0, 0, 0xff, 0xff};
    badBody.append(frame, sizeof frame);
    EXPECT_THROW(badBody.next(), protocol::ProtocolError);
}
