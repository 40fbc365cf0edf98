/*
 * Turns crops of grey values into three-class predictions through an ONNX Runtime session. The
 * factory makes sure the runtime loads, finds the model folder and opens the session. A call to
 * classify checks every crop first, then runs them batch by batch: each batch is packed into one
 * tensor, its output is checked, and three values per crop become one prediction. Bad input or
 * output raises an exception that names the model and crop where they are known.
 */
#include <ovrin/MarkClassifier.h>

#include <ovrin/OrtRuntime.h>

#include <charconv>
#include <cmath>

namespace ovrin {
namespace {

// Numbers in messages read the same whatever the process locale.
std::string numberText(double value)
{
    // NaN and the infinities are handled first because to_chars would write "nan" or "inf", and
    // the test below would then append ".0".
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // Whole numbers get a decimal part so they still read as floating point: 3 becomes "3.0",
    // while "0.25" and "1e+20" stay as they are.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::string fixed3(double value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3).ptr;
    return std::string(buffer, end);
}

} // namespace

std::string toString(MarkClass markClass)
{
    switch (markClass) {
    case MarkClass::confirmed:
        return "MarkClass.confirmed";
    case MarkClass::crossedOut:
        return "MarkClass.crossedOut";
    case MarkClass::empty:
        return "MarkClass.empty";
    }
    // Reached when the value matches none of the enumerators above, for example after a cast from
    // an integer.
    return "MarkClass.?";
}

std::string toString(VorEdeModel)
{
    return "VorEdeModel.teacher";
}

const char* fileName(VorEdeModel)
{
    return kTeacherModelFile;
}

// Lists only the details that are set. With model "m" and crop 4 the text starts
// "ClassifierException (model m, wycinek 4): "; with neither, the parentheses are dropped. The
// crop index counts from 0.
std::string ClassifierException::toString() const
{
    std::string where;
    if (m_model)
        where = "model " + *m_model;
    if (m_cropIndex)
        where += (where.empty() ? "" : ", ") + std::string("wycinek ") + std::to_string(*m_cropIndex);
    return "ClassifierException" + (where.empty() ? "" : " (" + where + ")") + ": " + what();
}

MarkPrediction::MarkPrediction(const std::vector<double>& probabilities)
{
    if (probabilities.size() != 3) {
        throw ClassifierException("predykcja musi mieć 3 prawdopodobieństw, ma "
                                  + std::to_string(probabilities.size()));
    }
    // Comparisons with NaN are false, so a NaN would distort the choice of the best class below.
    // Neither the range nor the sum of the values is checked.
    for (double value : probabilities) {
        if (!std::isfinite(value)) {
            throw ClassifierException("prawdopodobieństwa muszą być skończone, są: [" + numberText(probabilities[0])
                                      + ", " + numberText(probabilities[1]) + ", " + numberText(probabilities[2])
                                      + "]");
        }
    }
    std::copy(probabilities.begin(), probabilities.end(), m_probabilities.begin());
    int best = 0;
    for (int i = 1; i < 3; ++i) {
        // The strict comparison gives a tie to the lower index: 0.4, 0.4, 0.2 selects class 0.
        if (m_probabilities[i] > m_probabilities[best])
            best = i;
    }
    // The cast needs the enumerators numbered in the order of the model's outputs; kNames in
    // toString depends on the same order.
    m_predicted = static_cast<MarkClass>(best);
}

std::string MarkPrediction::toString() const
{
    static constexpr const char* kNames[] = {"confirmed", "crossedOut", "empty"};
    return std::string(kNames[static_cast<int>(m_predicted)]) + " (" + fixed3(m_probabilities[0]) + "/"
           + fixed3(m_probabilities[1]) + "/" + fixed3(m_probabilities[2]) + ")";
}

OrtMarkClassifier::OrtMarkClassifier(std::unique_ptr<OrtSession> session)
    : m_session(std::move(session))
{
}

OrtMarkClassifier::~OrtMarkClassifier() = default;

std::unique_ptr<OrtMarkClassifier> OrtMarkClassifier::teacher(const std::filesystem::path& modelPath,
                                                              int intraOpThreads)
{
    return std::make_unique<OrtMarkClassifier>(OrtRuntime::instance().openSession(modelPath, intraOpThreads));
}

std::vector<MarkPrediction> OrtMarkClassifier::classifyBatch(const std::vector<std::vector<float>>& crops)
{
    // All crops are checked before the first batch runs, so one of the wrong size costs no
    // inference. runBatch relies on this check, because it sizes its buffer from kCropValues and
    // not from the crops themselves.
    for (std::size_t i = 0; i < crops.size(); ++i) {
        if (crops[i].size() != static_cast<std::size_t>(kCropValues)) {
            throw ClassifierException("wycinek musi mieć " + std::to_string(kCropSide) + "x" + std::to_string(kCropSide)
                                          + "=" + std::to_string(kCropValues) + " wartości, jest "
                                          + std::to_string(crops[i].size()),
                                      m_session->modelName(), static_cast<int>(i));
        }
    }
    std::vector<MarkPrediction> predictions;
    predictions.reserve(crops.size());
    // Batches run in input order and their results are appended, so prediction i belongs to crop
    // i. The last batch may be shorter, and an empty list returns an empty result without calling
    // the session.
    for (std::size_t start = 0; start < crops.size(); start += kBatchSize) {
        const std::size_t end = std::min(start + kBatchSize, crops.size());
        auto batch = runBatch(crops, start, end);
        predictions.insert(predictions.end(), batch.begin(), batch.end());
    }
    return predictions;
}

std::vector<MarkPrediction> OrtMarkClassifier::runBatch(const std::vector<std::vector<float>>& crops, std::size_t start,
                                                        std::size_t end)
{
    const std::size_t n = end - start;
    // NHWC: the grey value goes into all three channels, scaled from 0..1 to -1..1.
    std::vector<float> input(n * kCropValues * 3);
    float* out = input.data();
    for (std::size_t i = start; i < end; ++i) {
        for (float value : crops[i]) {
            // 0 becomes -1, 0.5 becomes 0 and 1 becomes 1.
            const float scaled = 2.0f * value - 1.0f;
            out[0] = scaled;
            out[1] = scaled;
            out[2] = scaled;
            out += 3;
        }
    }
    // The dimensions must multiply to the length of `input`, so kCropValues has to equal kCropSide
    // squared.
    const std::int64_t shape[] = {static_cast<std::int64_t>(n), kCropSide, kCropSide, 3};
    const std::vector<float> output = m_session->run(input, shape);

    // Checked before any indexing: the loops below read exactly three values for each crop.
    if (output.size() != 3 * n) {
        throw ClassifierException("zwrócił " + std::to_string(output.size()) + " wartości, oczekiwano "
                                      + std::to_string(3 * n) + " (paczka " + std::to_string(start) + ".."
                                      + std::to_string(end - 1) + ")",
                                  m_session->modelName());
    }
    for (std::size_t k = 0; k < output.size(); ++k) {
        if (!std::isfinite(output[k])) {
            // The flat position gives both class and crop. In a batch starting at 64, k = 7 is
            // class 7 % 3 = 1 of crop 64 + 7 / 3 = 66, counted over the whole list given to
            // classifyBatch.
            throw ClassifierException("zwrócił wartość nieskończoną (" + numberText(output[k]) + ") w klasie "
                                          + std::to_string(k % 3),
                                      m_session->modelName(), static_cast<int>(start + k / 3));
        }
    }
    std::vector<MarkPrediction> predictions;
    predictions.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        predictions.emplace_back(std::vector<double>{output[3 * i], output[3 * i + 1], output[3 * i + 2]});
    return predictions;
}

std::unique_ptr<OrtMarkClassifier> createMarkClassifier(int intraOpThreads)
{
    // This call also tries to load the library and records a failure, which is where the reason
    // read below comes from. When it succeeds, teacher() gets the same runtime from
    // OrtRuntime::instance().
    if (!OrtRuntime::isAvailable()) {
        std::string message = "VOREde wymaga ONNX Runtime. Zainstaluj bibliotekę (ovrin/native/README.md).";
        if (const auto reason = OrtRuntime::lastLoadError())
            message += " Powód: " + reason->message();
        throw OrtException(message);
    }
    // The model folder is looked up only once the runtime is there, so a missing library is
    // reported ahead of missing models.
    const auto folder = discoverMlDirectory();
    if (!folder)
        throw StateError("Nie znaleziono katalogu z modelami VOREde. Podaj mlDir jawnie albo ustaw OMR_ML_DIR.");
    return OrtMarkClassifier::teacher(*folder / fileName(VorEdeModel::teacher), intraOpThreads);
}

} // namespace ovrin
