#pragma once

#include <ovrin/Errors.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ovrin {

namespace ort {
struct Api;
struct Env;
struct Session;
struct Status;
} // namespace ort

/// A failure of ONNX Runtime or of loading it. `code` is ONNX Runtime's error code of a failed status.
class OrtException : public Error
{
public:
    explicit OrtException(const std::string& message, std::optional<int> code = std::nullopt)
        : Error(message)
        , m_code(code)
    {
    }
    [[nodiscard]] std::string message() const { return what(); }
    [[nodiscard]] std::optional<int> code() const noexcept { return m_code; }
    [[nodiscard]] std::string_view kindName() const noexcept override { return "OrtException"; }
    /// "OrtException (<code>): <message>", the code part only when there is one.
    [[nodiscard]] std::string toString() const;

private:
    std::optional<int> m_code;
};

/// The places the library and model searches look at. `ofProcess` fills them from the running
/// program; tests point them at temporary folders.
struct SearchPlaces
{
    std::string environmentValue; // OMR_ORT_DLL or OMR_ML_DIR as set, untrimmed
    std::filesystem::path executableDir;
    std::filesystem::path workingDir;
    /// Development builds also climb from the working and executable folders and ask the system's
    /// library search path. Installed builds look only at folders the installation controls.
    bool developmentSearch = false;
    /// File names tried by bare name on the system search path (development builds only).
    std::vector<std::string> systemLibraryNames;

    static SearchPlaces ofProcess(const char* environmentVariable);
};

/// The model's fixed file name; the only model the engine runs.
inline constexpr const char* kTeacherModelFile = "vorede_teacher_v16_fp32.onnx";

/// First hit of the ONNX Runtime library search, or none.
std::optional<std::filesystem::path> discoverOrtLibrary();
std::optional<std::filesystem::path> discoverOrtLibrary(const SearchPlaces& places);

/// First folder holding the model file, or none.
std::optional<std::filesystem::path> discoverMlDirectory();
std::optional<std::filesystem::path> discoverMlDirectory(const SearchPlaces& places);

class OrtRuntime;

/// One opened model. Lives as long as the worker that opened it; not copyable.
class OrtSession
{
public:
    OrtSession(const OrtSession&) = delete;
    OrtSession& operator=(const OrtSession&) = delete;
    ~OrtSession();

    /// One float tensor of `shape` in, the first output's values out. `values` is wrapped as the
    /// input tensor without a copy and must hold exactly the product of `shape` values.
    std::vector<float> run(std::span<const float> values, std::span<const std::int64_t> shape);

    [[nodiscard]] const std::string& modelName() const noexcept { return m_modelName; }
    [[nodiscard]] const std::vector<std::string>& inputNames() const noexcept { return m_inputNames; }
    [[nodiscard]] const std::vector<std::string>& outputNames() const noexcept { return m_outputNames; }

private:
    friend class OrtRuntime;
    OrtSession(const OrtRuntime& runtime, ort::Session* handle, std::string modelName);

    const OrtRuntime& m_runtime; // the runtime outlives its sessions: it is kept for the worker's life
    ort::Session* m_handle;
    std::string m_modelName;
    std::vector<std::string> m_inputNames;
    std::vector<std::string> m_outputNames;
};

/// ONNX Runtime opened at run time through "OrtGetApiBase", API version 24, with one environment.
class OrtRuntime
{
public:
    OrtRuntime(const OrtRuntime&) = delete;
    OrtRuntime& operator=(const OrtRuntime&) = delete;
    /// The environment is kept: ONNX Runtime shares one per process and our API set has no release.
    ~OrtRuntime();

    /// Searches for the library and loads it. Throws `OrtException`.
    static std::unique_ptr<OrtRuntime> load();
    static std::unique_ptr<OrtRuntime> load(const SearchPlaces& places);
    /// Loads the library at `library` (a path or a bare name for the system search).
    static std::unique_ptr<OrtRuntime> loadFrom(const std::filesystem::path& library);

    /// The process's runtime, loaded on first use; a failed load throws and is tried again next time.
    static OrtRuntime& instance();
    /// True when the process's runtime exists or can be loaded now; a failure is kept as `lastLoadError`.
    static bool isAvailable();
    static std::optional<OrtException> lastLoadError();

    /// Opens a session on the model file with the given intra-op thread count.
    std::unique_ptr<OrtSession> openSession(const std::filesystem::path& model, int intraOpThreads) const;

    /// Nothing for a null status; otherwise reads message and code, releases it and throws.
    void checkStatus(ort::Status* status) const;

    [[nodiscard]] const ort::Api& api() const noexcept { return *m_api; }
    [[nodiscard]] const std::filesystem::path& libraryPath() const noexcept { return m_path; }

private:
    OrtRuntime(std::filesystem::path path, std::unique_ptr<ort::Api> api);

    std::filesystem::path m_path;
    std::unique_ptr<ort::Api> m_api;
    ort::Env* m_env = nullptr;
};

} // namespace ovrin
