#pragma once

#include <ovrin/Errors.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovrin {

class OrtSession;

/// The model's output classes, in output order.
enum class MarkClass { confirmed, crossedOut, empty };
/// "MarkClass.<name>".
std::string toString(MarkClass markClass);

/// The engine's models; `teacher` is the only one.
enum class VorEdeModel { teacher };
/// "VorEdeModel.<name>".
std::string toString(VorEdeModel model);
/// "vorede_teacher_v16_fp32.onnx".
const char* fileName(VorEdeModel model);

/// Side of the square crop the classifier takes, and the values in one crop.
inline constexpr int kCropSide = 224;
inline constexpr int kCropValues = kCropSide * kCropSide;

/// A malformed request or answer of the classifier. `model` and `cropIndex` say where, when known.
class ClassifierException : public Error
{
public:
    explicit ClassifierException(const std::string& message, std::optional<std::string> model = std::nullopt,
                                 std::optional<int> cropIndex = std::nullopt)
        : Error(message)
        , m_model(std::move(model))
        , m_cropIndex(cropIndex)
    {
    }
    [[nodiscard]] std::string message() const { return what(); }
    [[nodiscard]] const std::optional<std::string>& model() const noexcept { return m_model; }
    [[nodiscard]] std::optional<int> cropIndex() const noexcept { return m_cropIndex; }
    [[nodiscard]] std::string_view kindName() const noexcept override { return "ClassifierException"; }
    /// "ClassifierException (model <m>, wycinek <i>): <message>", present parts only.
    [[nodiscard]] std::string toString() const;

private:
    std::optional<std::string> m_model;
    std::optional<int> m_cropIndex;
};

/// The classifier's answer for one crop: three finite probabilities in `MarkClass` order.
class MarkPrediction
{
public:
    /// Throws `ClassifierException` unless there are exactly three finite values.
    explicit MarkPrediction(const std::vector<double>& probabilities);

    [[nodiscard]] const std::array<double, 3>& probabilities() const noexcept { return m_probabilities; }
    /// The most probable class; on equal values the earlier class wins.
    [[nodiscard]] MarkClass predictedClass() const noexcept { return m_predicted; }
    /// Marked unless the box is most probably empty: respondents mark with a cross, so a crossed box counts.
    [[nodiscard]] bool isMarked() const noexcept { return m_predicted != MarkClass::empty; }
    [[nodiscard]] double confidence() const noexcept { return m_probabilities[static_cast<int>(m_predicted)]; }
    /// "confirmed (0.900/0.050/0.050)".
    [[nodiscard]] std::string toString() const;

    bool operator==(const MarkPrediction&) const = default;

private:
    std::array<double, 3> m_probabilities{};
    MarkClass m_predicted = MarkClass::confirmed;
};

/// Judges crops of answer boxes. Each crop holds 224 x 224 grey values in 0..1, row by row.
class MarkClassifier
{
public:
    virtual ~MarkClassifier() = default;
    /// One prediction per crop, in request order. Throws `ClassifierException` or `OrtException`.
    virtual std::vector<MarkPrediction> classifyBatch(const std::vector<std::vector<float>>& crops) = 0;
};

/// The classifier over an ONNX Runtime session: NHWC input [n, 224, 224, 3] in -1..1, n x 3 out.
class OrtMarkClassifier : public MarkClassifier
{
public:
    static constexpr int kBatchSize = 64;

    explicit OrtMarkClassifier(std::unique_ptr<OrtSession> session);
    ~OrtMarkClassifier() override;

    /// Opens the model through the process's ONNX Runtime.
    static std::unique_ptr<OrtMarkClassifier> teacher(const std::filesystem::path& modelPath, int intraOpThreads);

    std::vector<MarkPrediction> classifyBatch(const std::vector<std::vector<float>>& crops) override;

private:
    std::vector<MarkPrediction> runBatch(const std::vector<std::vector<float>>& crops, std::size_t start,
                                         std::size_t end);

    std::unique_ptr<OrtSession> m_session;
};

/// The worker's classifier: needs ONNX Runtime (`OrtException` otherwise, with the load failure as
/// the reason) and the model folder (`StateError` when the search finds none).
std::unique_ptr<OrtMarkClassifier> createMarkClassifier(int intraOpThreads);

} // namespace ovrin
