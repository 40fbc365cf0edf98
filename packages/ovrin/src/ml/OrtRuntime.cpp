/*
 * Loads the ONNX Runtime shared library while the program runs and binds the C functions it needs.
 * A search yields a path, the library is opened and asked for the function table of the required
 * API version, and the pointers are copied out before the environment is created. One runtime is
 * shared by the whole process, loaded on first need under a mutex, and the availability check
 * keeps the reason of its last failure. Error statuses from the C API are turned into
 * OrtException.
 */
#include <ovrin/OrtRuntime.h>

#include "ml/OrtApi.h"

#include <dlfcn.h>

#include <mutex>

namespace fs = std::filesystem;

namespace ovrin {
namespace ort {

Api Api::bind(const void* table)
{
    const auto* slots = static_cast<void* const*>(table);
    // The field's declared type supplies the cast, so nothing compares the signature with the
    // slot. Slots are indexed from 0 and the highest one read is 100.
    const auto take = [slots](auto& function, int slot) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(slots[slot]);
    };
    // Zero-initialised, so a field added to Api without a line here stays null.
    Api api{};
    take(api.createEnv, 3);
    take(api.createSessionOptions, 10);
    take(api.disableCpuMemArena, 19);
    take(api.setIntraOpNumThreads, 24);
    take(api.setSessionGraphOptimizationLevel, 23);
    take(api.createSession, 7);
    take(api.releaseSessionOptions, 100);
    take(api.releaseSession, 95);
    take(api.getAllocatorWithDefaultOptions, 78);
    take(api.sessionGetInputCount, 30);
    take(api.sessionGetInputName, 36);
    take(api.sessionGetOutputCount, 31);
    take(api.sessionGetOutputName, 37);
    take(api.allocatorFree, 76);
    take(api.createCpuMemoryInfo, 69);
    take(api.createTensorWithDataAsOrtValue, 49);
    take(api.run, 9);
    take(api.getTensorTypeAndShape, 65);
    take(api.getTensorShapeElementCount, 64);
    take(api.releaseTensorTypeAndShapeInfo, 99);
    take(api.getTensorMutableData, 51);
    take(api.releaseValue, 96);
    take(api.releaseMemoryInfo, 94);
    take(api.getErrorMessage, 2);
    take(api.getErrorCode, 1);
    take(api.releaseStatus, 93);
    return api;
}

} // namespace ort

namespace {

constexpr const char* kNotFound =
    "Nie znaleziono biblioteki onnxruntime. Ustaw OMR_ORT_DLL na pełną ścieżkę pliku, połóż ją obok pliku "
    "wykonywalnego albo w ovrin/native/ (patrz native/README.md).";

// Guards both s_instance and s_lastLoadError.
std::mutex s_instanceMutex;
OrtRuntime* s_instance = nullptr; // never destroyed: ONNX Runtime must outlive every static that may use it
std::optional<OrtException> s_lastLoadError;

std::string dlErrorText()
{
    // dlerror clears the message as it returns it, so it is called once and the pointer kept; a
    // second call would give null.
    const char* text = dlerror();
    return text ? text : "nieznany błąd";
}

} // namespace

// The code appears only when one was set, as checkStatus does: "OrtException (2): " and then the
// message.
std::string OrtException::toString() const
{
    std::string text = "OrtException";
    if (m_code)
        text += " (" + std::to_string(*m_code) + ")";
    return text + ": " + what();
}

OrtRuntime::OrtRuntime(fs::path path, std::unique_ptr<ort::Api> api)
    : m_path(std::move(path))
    , m_api(std::move(api))
{
}

OrtRuntime::~OrtRuntime() = default;

std::unique_ptr<OrtRuntime> OrtRuntime::load()
{
    return load(SearchPlaces::ofProcess("OMR_ORT_DLL"));
}

std::unique_ptr<OrtRuntime> OrtRuntime::load(const SearchPlaces& places)
{
    const auto path = discoverOrtLibrary(places);
    if (!path)
        throw OrtException(kNotFound);
    return loadFrom(*path);
}

std::unique_ptr<OrtRuntime> OrtRuntime::loadFrom(const fs::path& library)
{
    // The library stays open for the life of the process: sessions and the environment live in it.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw OrtException("Nie udało się załadować " + library.string() + ": " + dlErrorText());
    auto getApiBase = reinterpret_cast<ort::GetApiBaseFn>(dlsym(handle, "OrtGetApiBase"));
    // From here until the runtime is built, each failure closes the handle before throwing, since
    // nothing else keeps it.
    if (!getApiBase) {
        dlclose(handle);
        throw OrtException("Biblioteka " + library.string()
                           + " nie eksportuje OrtGetApiBase — to nie jest onnxruntime (obcy plik o tej samej "
                             "nazwie w PATH albo build bez C API). Wskaż właściwy plik przez OMR_ORT_DLL.");
    }
    const ort::ApiBase* base = getApiBase();
    if (!base) {
        dlclose(handle);
        throw OrtException("OrtGetApiBase zwróciło NULL (" + library.string() + ")");
    }
    // The table is null when the library does not support the requested API version, as with an
    // older release.
    const void* table = base->getApi(ort::kApiVersion);
    if (!table) {
        const char* version = base->getVersionString ? base->getVersionString() : nullptr;
        // The exception is built before dlclose because `version` points into the library's own
        // memory; the message has to copy the text while the library is still mapped.
        const OrtException error("onnxruntime " + std::string(version ? version : "?") + " nie udostępnia API w wersji "
                                 + std::to_string(ort::kApiVersion) + " (warstwa FFI zbudowana dla " + ort::kBuiltFor
                                 + "). Podmień bibliotekę albo przegeneruj indeksy slotów.");
        dlclose(handle);
        throw error;
    }
    std::unique_ptr<OrtRuntime> runtime(new OrtRuntime(library, std::make_unique<ort::Api>(ort::Api::bind(table))));
    // The environment is created last, as it needs the bound functions. If this throws, the
    // unique_ptr frees the runtime object, while the library stays open.
    runtime->checkStatus(runtime->m_api->createEnv(ort::kLoggingLevelError, "ovrin", &runtime->m_env));
    return runtime;
}

OrtRuntime& OrtRuntime::instance()
{
    const std::lock_guard lock(s_instanceMutex);
    // If load() throws, s_instance stays null and the next call searches again.
    if (!s_instance)
        s_instance = load().release();
    return *s_instance;
}

bool OrtRuntime::isAvailable()
{
    const std::lock_guard lock(s_instanceMutex);
    if (s_instance)
        return true;
    // A failure is not final: while there is no instance, each call repeats the search and the
    // load, so a library put in place later is picked up. Only OrtException means "not available";
    // other exceptions pass through to the caller.
    try {
        s_instance = load().release();
        s_lastLoadError.reset();
        return true;
    } catch (const OrtException& error) {
        s_lastLoadError = error;
        return false;
    }
}

std::optional<OrtException> OrtRuntime::lastLoadError()
{
    const std::lock_guard lock(s_instanceMutex);
    // Returned as a copy made under the lock, so a later isAvailable() cannot change it while the
    // caller reads it.
    return s_lastLoadError;
}

// Takes over the status: null means success, and a non-null one is released here, so callers must
// not use it again.
void OrtRuntime::checkStatus(ort::Status* status) const
{
    if (!status)
        return;
    const char* text = m_api->getErrorMessage(status);
    // The text belongs to the status, so it is copied, and the code read, before releaseStatus.
    std::string message = text ? text : "";
    const int code = m_api->getErrorCode(status);
    m_api->releaseStatus(status);
    throw OrtException(message, code);
}

} // namespace ovrin
