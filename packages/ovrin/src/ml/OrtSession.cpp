/*
 * Opens ONNX models through the runtime's C function table and runs them on float data.
 * `openSession` configures and creates the native session, then hands it to an `OrtSession`, which
 * reads the input and output names once and releases the session when destroyed. `run` feeds the
 * first input and returns a copy of the first output. Each native call that reports a status
 * passes it to `checkStatus`, and scoped owners release the handles made so far if that throws.
 */
#include <ovrin/OrtRuntime.h>

#include "ml/OrtApi.h"

#include <numeric>
#include <utility>

namespace fs = std::filesystem;

namespace ovrin {
namespace {

// Releases what one native call made, on every path out of the scope.
template<class Handle>
class Owned
{
public:
    using Release = void (*)(Handle*);
    // The release functions are pointers from the API table, known only at run time, so each owner
    // stores its own.
    explicit Owned(Release releaser)
        : m_release(releaser)
    {
    }
    // A copy would release the same handle a second time.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned()
    {
        if (m_handle)
            m_release(m_handle);
    }
    // Gives a native call the place to write its new handle. Use it once per owner: a second write
    // would drop the first handle without releasing it.
    Handle** out() noexcept { return &m_handle; }
    Handle* get() const noexcept { return m_handle; }
    // Hands the handle over and leaves null behind, so the destructor does nothing.
    Handle* release() noexcept { return std::exchange(m_handle, nullptr); }

private:
    Release m_release;
    // Null until a call has written a handle, so an owner whose call never ran releases nothing.
    Handle* m_handle = nullptr;
};

// The shape {1, 3, 64} becomes "[1, 3, 64]", and an empty shape "[]".
std::string shapeText(std::span<const std::int64_t> shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

using CountFn = ort::Status* (*)(const ort::Session*, std::size_t*);
using NameFn = ort::Status* (*)(const ort::Session*, std::size_t, ort::Allocator*, char**);

// Inputs and outputs differ only in the two functions passed in, so one loop serves both.
std::vector<std::string> readNames(const OrtRuntime& runtime, ort::Session* session, ort::Allocator* allocator,
                                   CountFn count, NameFn name)
{
    const ort::Api& api = runtime.api();
    std::size_t total = 0;
    runtime.checkStatus(count(session, &total));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < total; ++i) {
        char* text = nullptr;
        runtime.checkStatus(name(session, i, allocator, &text));
        names.emplace_back(text ? text : "");
        // The text came from `allocator` and must go back to the same one. The vector already
        // holds its own copy.
        runtime.checkStatus(api.allocatorFree(allocator, text));
    }
    return names;
}

} // namespace

std::unique_ptr<OrtSession> OrtRuntime::openSession(const fs::path& model, int intraOpThreads) const
{
    std::error_code error;
    if (!fs::is_regular_file(model, error))
        throw OrtException("Nie ma pliku modelu: " + model.string());

    // Declared outside the inner block because it must outlive the options, which are needed only
    // until the session exists.
    Owned<ort::Session> session(m_api->releaseSession);
    {
        Owned<ort::SessionOptions> options(m_api->releaseSessionOptions);
        checkStatus(m_api->createSessionOptions(options.out()));
        checkStatus(m_api->setIntraOpNumThreads(options.get(), intraOpThreads));
        checkStatus(m_api->setSessionGraphOptimizationLevel(options.get(), ort::kGraphOptimizationAll));
        // The arena would keep the activations of the largest batch it has run for the worker's
        // whole life; without it they go back to the heap after every run.
        checkStatus(m_api->disableCpuMemArena(options.get()));
        // On Linux ONNX Runtime takes model paths as UTF-8 narrow strings.
        checkStatus(m_api->createSession(m_env, model.c_str(), options.get(), session.out()));
    }
    std::unique_ptr<OrtSession> wrapped(new OrtSession(*this, session.get(), model.filename().string()));
    // Ownership is given up only after the wrapper is complete. Releasing earlier would leak the
    // session if the constructor threw.
    session.release();
    return wrapped;
}

OrtSession::OrtSession(const OrtRuntime& runtime, ort::Session* handle, std::string modelName)
    : m_runtime(runtime)
    , m_handle(handle)
    , m_modelName(std::move(modelName))
{
    // A throw from here leaves the handle with the caller, which releases it.
    const ort::Api& api = runtime.api();
    // The default allocator belongs to ONNX Runtime, so it is borrowed here and not released.
    ort::Allocator* allocator = nullptr;
    runtime.checkStatus(api.getAllocatorWithDefaultOptions(&allocator));
    m_inputNames = readNames(runtime, handle, allocator, api.sessionGetInputCount, api.sessionGetInputName);
    m_outputNames = readNames(runtime, handle, allocator, api.sessionGetOutputCount, api.sessionGetOutputName);
}

OrtSession::~OrtSession()
{
    // Goes through the runtime's function table, so the runtime must still be usable when a
    // session is destroyed.
    m_runtime.api().releaseSession(m_handle);
}

std::vector<float> OrtSession::run(std::span<const float> values, std::span<const std::int64_t> shape)
{
    if (m_inputNames.empty() || m_outputNames.empty())
        throw OrtException("model " + m_modelName + " nie ma wejść lub wyjść");
    // The shape {2, 3, 4} requires 24 values, and an empty shape, a scalar, requires 1. The 64-bit
    // start value keeps the product from being computed as `int`.
    const std::int64_t required =
        std::accumulate(shape.begin(), shape.end(), std::int64_t{1}, std::multiplies<std::int64_t>());
    if (required != static_cast<std::int64_t>(values.size())) {
        throw OrtException("kształt " + shapeText(shape) + " wymaga " + std::to_string(required) + " wartości, podano "
                           + std::to_string(values.size()));
    }
    const ort::Api& api = m_runtime.api();

    Owned<ort::MemoryInfo> memoryInfo(api.releaseMemoryInfo);
    Owned<ort::Value> input(api.releaseValue);
    Owned<ort::Value> output(api.releaseValue); // declared last: released first, then the input
    m_runtime.checkStatus(api.createCpuMemoryInfo(ort::kDeviceAllocator, ort::kMemTypeDefault, memoryInfo.out()));
    // ONNX Runtime only reads an input tensor, so the caller's buffer is wrapped without a copy.
    m_runtime.checkStatus(api.createTensorWithDataAsOrtValue(memoryInfo.get(), const_cast<float*>(values.data()),
                                                             values.size() * sizeof(float), shape.data(), shape.size(),
                                                             ort::kTensorElementFloat, input.out()));

    // These pointers borrow the session's strings, which stay put during the call.
    const char* inputName = m_inputNames.front().c_str();
    const char* outputName = m_outputNames.front().c_str();
    const ort::Value* inputs[] = {input.get()};
    // The output handle is null on entry, which asks ONNX Runtime to allocate the result itself.
    // The null second argument means default run options.
    m_runtime.checkStatus(api.run(m_handle, nullptr, &inputName, inputs, 1, &outputName, 1, output.out()));

    std::size_t count = 0;
    {
        Owned<ort::TensorTypeAndShapeInfo> info(api.releaseTensorTypeAndShapeInfo);
        m_runtime.checkStatus(api.getTensorTypeAndShape(output.get(), info.out()));
        m_runtime.checkStatus(api.getTensorShapeElementCount(info.get(), &count));
    }
    void* data = nullptr;
    m_runtime.checkStatus(api.getTensorMutableData(output.get(), &data));
    // The first output must hold floats, as its memory is read as such.
    const auto* first = static_cast<const float*>(data);
    // The copy is made before `output` is released at the end of the scope; `data` points into
    // that tensor.
    return std::vector<float>(first, first + count);
}

} // namespace ovrin
