#pragma once

// The part of ONNX Runtime's C API that the binding uses, declared by us. ONNX Runtime publishes its
// API as a table of function pointers (OrtApi); we take each function from its slot, the position
// of the function in that table for API version 24. A wrong signature here crashes instead of
// failing to compile, so every function below is exercised by the tests with the real library.

#include <cstddef>
#include <cstdint>

namespace ovrin::ort {

struct Status;
struct Env;
struct SessionOptions;
struct Session;
struct RunOptions;
struct Allocator;
struct MemoryInfo;
struct Value;
struct TensorTypeAndShapeInfo;

constexpr std::uint32_t kApiVersion = 24;
// The release the slot numbers were taken from; quoted when a library lacks our API version.
constexpr const char* kBuiltFor = "1.24.4";

constexpr int kLoggingLevelError = 3;     // ORT_LOGGING_LEVEL_ERROR
constexpr int kGraphOptimizationAll = 99; // ORT_ENABLE_ALL
constexpr int kDeviceAllocator = 0;       // OrtDeviceAllocator
constexpr int kMemTypeDefault = 0;        // OrtMemTypeDefault
constexpr int kTensorElementFloat = 1;    // ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT

struct ApiBase
{
    const void* (*getApi)(std::uint32_t version);
    const char* (*getVersionString)();
};

using GetApiBaseFn = const ApiBase* (*)();

struct Api
{
    int (*getErrorCode)(const Status*);                                                                // 1
    const char* (*getErrorMessage)(const Status*);                                                     // 2
    Status* (*createEnv)(int loggingLevel, const char* logId, Env** out);                              // 3
    Status* (*createSession)(const Env*, const char* modelPath, const SessionOptions*, Session** out); // 7
    Status* (*run)(Session*, const RunOptions*, const char* const* inputNames, const Value* const* inputs,
                   std::size_t inputCount, const char* const* outputNames, std::size_t outputCount,
                   Value** outputs);                                                            // 9
    Status* (*createSessionOptions)(SessionOptions** out);                                      // 10
    Status* (*disableCpuMemArena)(SessionOptions*);                                             // 19
    Status* (*setSessionGraphOptimizationLevel)(SessionOptions*, int level);                    // 23
    Status* (*setIntraOpNumThreads)(SessionOptions*, int threads);                              // 24
    Status* (*sessionGetInputCount)(const Session*, std::size_t* out);                          // 30
    Status* (*sessionGetOutputCount)(const Session*, std::size_t* out);                         // 31
    Status* (*sessionGetInputName)(const Session*, std::size_t index, Allocator*, char** out);  // 36
    Status* (*sessionGetOutputName)(const Session*, std::size_t index, Allocator*, char** out); // 37
    Status* (*createTensorWithDataAsOrtValue)(const MemoryInfo*, void* data, std::size_t byteCount,
                                              const std::int64_t* shape, std::size_t shapeLength, int elementType,
                                              Value** out);                                 // 49
    Status* (*getTensorMutableData)(Value*, void** out);                                    // 51
    Status* (*getTensorShapeElementCount)(const TensorTypeAndShapeInfo*, std::size_t* out); // 64
    Status* (*getTensorTypeAndShape)(const Value*, TensorTypeAndShapeInfo** out);           // 65
    Status* (*createCpuMemoryInfo)(int allocatorType, int memType, MemoryInfo** out);       // 69
    Status* (*allocatorFree)(Allocator*, void* pointer);                                    // 76
    Status* (*getAllocatorWithDefaultOptions)(Allocator** out);                             // 78
    void (*releaseStatus)(Status*);                                                         // 93
    void (*releaseMemoryInfo)(MemoryInfo*);                                                 // 94
    void (*releaseSession)(Session*);                                                       // 95
    void (*releaseValue)(Value*);                                                           // 96
    void (*releaseTensorTypeAndShapeInfo)(TensorTypeAndShapeInfo*);                         // 99
    void (*releaseSessionOptions)(SessionOptions*);                                         // 100

    /// Takes every function from its slot of the OrtApi table.
    static Api bind(const void* table);
};

} // namespace ovrin::ort
