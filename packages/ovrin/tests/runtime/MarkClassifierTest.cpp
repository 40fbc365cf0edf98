/*
 * Tests the mark classifier from its decision rule up to its creation from environment settings.
 * MarkPrediction is checked alone on written-out probabilities; the batch tests open a fixture
 * model through classifierOf, pass grey crops to classifyBatch and compare order, confidence or
 * error text. The last two tests call createMarkClassifier, first with a runtime library that
 * yields no API and then with a fixture model folder.
 */
#include <ovrin/MarkClassifier.h>

#include <ovrin/OrtRuntime.h>

#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ovrin;

namespace {

// The static runtime is loaded on the first call and shared by later ones, while each call opens a
// session of its own.
std::unique_ptr<OrtMarkClassifier> classifierOf(const char* model)
{
    static const auto runtime = OrtRuntime::loadFrom(OVRIN_TEST_ORT_LIBRARY);
    return std::make_unique<OrtMarkClassifier>(runtime->openSession(test::fixtureModel(model), 1));
}

// A crop holds 224 x 224 = 50176 values, one grey per pixel; the caller does not repeat it per
// channel.
std::vector<float> crop(float grey)
{
    return std::vector<float>(kCropValues, grey);
}

// Returns the text of the ClassifierException that body throws. A normal return gives "(no
// error)", so an unexpected success shows as a text mismatch; other exception types pass through
// and fail the test.
template<class Body>
std::string classifierError(Body body)
{
    try {
        body();
    } catch (const ClassifierException& error) {
        return error.toString();
    }
    return "(no error)";
}

} // namespace

TEST(MarkClassifierTest, PredictionFollowsTheDecisionRule)
{
    struct Case
    {
        const char* name;
        std::vector<double> probabilities;
        MarkClass predicted;
        bool marked;
        double confidence;
    };
    // The largest probability wins and the earliest class keeps a tie, in the order confirmed,
    // crossedOut, empty. So {0.1, 0.45, 0.45} is crossedOut and counts as marked, although empty
    // scores the same. The values need not sum to one, as {0.3, 0.3, 0.3} shows.
    const Case cases[] = {
        {"tie goes to the lower class", {0.4, 0.4, 0.2}, MarkClass::confirmed, true, 0.4},
        {"a crossed mark counts as marked", {0.1, 0.6, 0.3}, MarkClass::crossedOut, true, 0.6},
        {"three equal values", {0.3, 0.3, 0.3}, MarkClass::confirmed, true, 0.3},
        {"empty box", {0.2, 0.3, 0.5}, MarkClass::empty, false, 0.5},
        {"empty ties with crossedOut", {0.1, 0.45, 0.45}, MarkClass::crossedOut, true, 0.45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkPrediction prediction(c.probabilities);
        EXPECT_EQ(prediction.predictedClass(), c.predicted);
        EXPECT_EQ(prediction.isMarked(), c.marked);
        EXPECT_DOUBLE_EQ(prediction.confidence(), c.confidence);
    }
    EXPECT_EQ(MarkPrediction({0.9, 0.05, 0.05}).toString(), "confirmed (0.900/0.050/0.050)");
    EXPECT_EQ(toString(MarkClass::crossedOut), "MarkClass.crossedOut");

    // Both checks act in the constructor, so a wrong count or a NaN never becomes a prediction
    // object.
    EXPECT_EQ(classifierError([] {
                  MarkPrediction({0.5, 0.5});
              }),
              "ClassifierException: predykcja musi mieć 3 prawdopodobieństw, ma 2");
    EXPECT_EQ(classifierError([] {
                  MarkPrediction({0.5, std::numeric_limits<double>::quiet_NaN(), 1.0});
              }),
              "ClassifierException: prawdopodobieństwa muszą być skończone, są: [0.5, NaN, 1.0]");
}

TEST(MarkClassifierTest, SixtyFiveCropsKeepRequestOrder)
{
    const auto classifier = classifierOf("darkness");
    // An empty request is valid and gives an empty answer, not an error.
    EXPECT_TRUE(classifier->classifyBatch({}).empty());

    std::vector<std::vector<float>> crops;
    // A batch holds 64 crops, so crop 64 goes into a second batch alone. As 64 % 3 is 1, the
    // pattern would make it white; the extra condition makes it dark.
    for (int i = 0; i < 65; ++i)
        crops.push_back(crop(i % 3 == 0 || i == 64 ? 0.0f : 1.0f));
    const auto predictions = classifier->classifyBatch(crops);
    ASSERT_EQ(predictions.size(), 65u);
    for (int i = 0; i < 65; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(predictions[i].isMarked(), i % 3 == 0 || i == 64);
        // White is the closer case: its score of -6 gives a confidence of about 0.9975.
        EXPECT_GT(predictions[i].confidence(), 0.99);
    }
}

TEST(MarkClassifierTest, CropsEnterAsNhwcScaledToMinusOneToOne)
{
    // The darkness model reads the mean of the centre 112 x 112 of every channel as 2v - 1, so a
    // grey of 0.8 gives darkness 0.2 and sigmoid(40 * 0.05): marked only when the crop is scaled.
    // A band outside the centre is white there only when each pixel's three channels sit together.
    std::vector<float> topBand = crop(1.0f);
    // The centre starts at (224 - 112) / 2 = 56, so the band ends just above it. If the channels
    // were stored plane by plane, the second plane's dark values would start at index 50176, which
    // the model would read as row 74, inside the centre.
    std::fill(topBand.begin(), topBand.begin() + 56 * kCropSide, 0.0f);
    std::vector<float> centreBox = crop(1.0f);
    // The box is not contiguous in a row-major crop, so each row blackens its own columns 56 to
    // 167.
    for (int row = 56; row < 168; ++row)
        std::fill(centreBox.begin() + row * kCropSide + 56, centreBox.begin() + row * kCropSide + 168, 0.0f);
    struct Case
    {
        const char* name;
        std::vector<float> values;
        bool marked;
        double confidence;
    };
    // The score is 40 * (darkness - 0.15): 2 for grey 0.8, -2 for grey 0.9, -6 for a white centre
    // and 34 for a black one. Confidence belongs to the winning side, so 2 and -2 both expect
    // about 0.881.
    const Case cases[] = {
        {"grey 0.8", crop(0.8f), true, 1.0 / (1.0 + std::exp(-2.0))},
        {"grey 0.9", crop(0.9f), false, 1.0 / (1.0 + std::exp(-2.0))},
        {"black band above the centre", topBand, false, 1.0 / (1.0 + std::exp(-6.0))},
        {"black centre", centreBox, true, 1.0 / (1.0 + std::exp(-34.0))},
    };
    std::vector<std::vector<float>> crops;
    for (const Case& c : cases)
        crops.push_back(c.values);
    const auto predictions = classifierOf("darkness")->classifyBatch(crops);
    ASSERT_EQ(predictions.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(predictions[i].isMarked(), cases[i].marked);
        // 0.8f is not exactly 0.8 and the factor of 40 enlarges the difference, hence a tolerance.
        EXPECT_NEAR(predictions[i].confidence(), cases[i].confidence, 1e-4);
    }
}

TEST(MarkClassifierTest, RefusesMalformedCropsAndAnswers)
{
    const auto darkness = classifierOf("darkness");
    std::vector<std::vector<float>> crops(3, crop(1.0f));
    // Only the middle crop is short, so the message has to name index 1.
    crops[1].pop_back();
    EXPECT_EQ(classifierError([&] { darkness->classifyBatch(crops); }),
              "ClassifierException (model vorede_teacher_v16_fp32.onnx, wycinek 1): wycinek musi mieć 224x224=50176 "
              "wartości, jest 50175");

    // Two values per crop: the first batch of a 65-crop request already fails, naming its range.
    const auto wrongSize = classifierOf("wrong_output");
    // The first batch yields 64 x 2 = 128 values where 64 x 3 = 192 are needed.
    EXPECT_EQ(classifierError([&] { wrongSize->classifyBatch(std::vector<std::vector<float>>(65, crop(1.0f))); }),
              "ClassifierException (model vorede_teacher_v16_fp32.onnx): zwrócił 128 wartości, oczekiwano 192 "
              "(paczka 0..63)");

    // The NaN model answers NaN in class 1 for light crops only: crop 66 is the first light one.
    const auto nan = classifierOf("nan_output");
    // Crop 66 is third in the second batch (66 - 64 = 2), yet the error must give its index in the
    // whole request.
    std::vector<std::vector<float>> mixed(66, crop(0.0f));
    mixed.push_back(crop(1.0f));
    EXPECT_EQ(classifierError([&] { nan->classifyBatch(mixed); }),
              "ClassifierException (model vorede_teacher_v16_fp32.onnx, wycinek 66): zwrócił wartość nieskończoną "
              "(NaN) w klasie 1");
}

TEST(MarkClassifierTest, CreationNeedsTheRuntime)
{
    // The body runs in a child process, so its setenv does not reach other tests. The threadsafe
    // style starts the test program afresh for it instead of going on from a bare fork, which
    // matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("OMR_ORT_DLL", OVRIN_TEST_FAKE_NULL_BASE, 1);
            try {
                createMarkClassifier(1);
            } catch (const OrtException& error) {
                // EXPECT_EXIT matches its pattern against stderr. Code 0 is kept for the expected
                // exception, while 1 means that creation succeeded.
                std::fprintf(stderr, "%s\n", error.what());
                std::exit(0);
            }
            std::exit(1);
        },
        testing::ExitedWithCode(0),
        "VOREde wymaga ONNX Runtime. Zainstaluj bibliotekę \\(ovrin/native/README.md\\). Powód: OrtGetApiBase "
        "zwróciło NULL");
}

TEST(MarkClassifierTest, CreationFindsTheModelFolder)
{
    const auto ort = test::useTestRuntime();
    const test::ScopedEnv ml("OMR_ML_DIR", test::fixtureModelDir("darkness").string());
    const auto classifier = createMarkClassifier(1);
    // Either marked class is accepted for a black crop; only empty would be wrong.
    EXPECT_FALSE(classifier->classifyBatch({crop(0.0f)}).front().predictedClass() == MarkClass::empty);
}
