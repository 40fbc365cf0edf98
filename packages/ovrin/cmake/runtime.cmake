# ONNX Runtime binding, mark classifier, page reading and the engine service: the worker process,
# the Qt-side service, their tests and the benchmark.

set(OVRIN_ORT_LIBRARY "${VESKAR_ORT_LIB_DIR}/libonnxruntime.so.1")
set(OVRIN_FIXTURES_DIR "${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")

# The caller's side of the service uses Qt; the engine library must not, so its sources leave the
# glob-built library and form a target of their own.
get_target_property(OVRIN_LIBRARY_SOURCES ovrin SOURCES)
list(FILTER OVRIN_LIBRARY_SOURCES EXCLUDE REGEX "/src/service/qt/")
set_target_properties(ovrin PROPERTIES SOURCES "${OVRIN_LIBRARY_SOURCES}")

add_executable(ovrin-worker src/worker/main.cpp)
target_include_directories(ovrin-worker PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(ovrin-worker PRIVATE ovrin opencv_core)

file(GLOB OVRIN_SERVICE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/service/qt/*.cpp)
add_library(ovrin_service STATIC ${OVRIN_SERVICE_SOURCES} include/ovrin/OmrService.h)
target_include_directories(ovrin_service PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(ovrin_service PUBLIC ovrin Qt6::Core QCoro6::Core)
target_compile_definitions(ovrin_service PRIVATE
    OVRIN_DEV_SEARCH=$<BOOL:${VESKAR_DEV_SEARCH}>
    $<$<BOOL:${VESKAR_DEV_SEARCH}>:OVRIN_DEV_WORKER_PATH="$<TARGET_FILE:ovrin-worker>">)
# Whoever links the service needs the worker program built beside it.
add_dependencies(ovrin_service ovrin-worker)

# Shared libraries that stand in for a broken or foreign onnxruntime in the loading tests.
foreach(fake IN ITEMS NoEntry NullBase NoApi24)
    add_library(ovrin_fake_${fake} SHARED tests/runtime/fakes/${fake}.c)
    set_target_properties(ovrin_fake_${fake} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fakes/${fake}
        OUTPUT_NAME onnxruntime SUFFIX ".so.1" PREFIX "lib")
endforeach()

file(GLOB OVRIN_RUNTIME_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/runtime/*.cpp)
veskar_add_tests(NAME ovrin_runtime_tests QT
    SOURCES ${OVRIN_RUNTIME_TEST_SOURCES}
    LIBS ovrin ovrin_service opencv_core opencv_imgproc opencv_imgcodecs PkgConfig::QRENCODE)
target_include_directories(ovrin_runtime_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_definitions(ovrin_runtime_tests PRIVATE
    OVRIN_TEST_ORT_LIBRARY="${OVRIN_ORT_LIBRARY}"
    OVRIN_TEST_FIXTURES="${OVRIN_FIXTURES_DIR}"
    OVRIN_TEST_WORKER="$<TARGET_FILE:ovrin-worker>"
    OVRIN_TEST_FAKE_NO_ENTRY="$<TARGET_FILE:ovrin_fake_NoEntry>"
    OVRIN_TEST_FAKE_NULL_BASE="$<TARGET_FILE:ovrin_fake_NullBase>"
    OVRIN_TEST_FAKE_NO_API="$<TARGET_FILE:ovrin_fake_NoApi24>")
add_dependencies(ovrin_runtime_tests ovrin-worker ovrin_fake_NoEntry ovrin_fake_NullBase ovrin_fake_NoApi24)

# Classifier per batch and the whole analyzeScan of an A4 page through the worker.
find_package(benchmark REQUIRED)
add_executable(ovrin_runtime_bench tests/runtime/bench/RuntimeBench.cpp tests/runtime/SyntheticPage.cpp)
target_include_directories(ovrin_runtime_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/runtime)
target_link_libraries(ovrin_runtime_bench PRIVATE ovrin ovrin_service benchmark::benchmark opencv_core
    opencv_imgproc opencv_imgcodecs PkgConfig::QRENCODE)
target_compile_definitions(ovrin_runtime_bench PRIVATE
    OVRIN_TEST_ORT_LIBRARY="${OVRIN_ORT_LIBRARY}"
    OVRIN_TEST_FIXTURES="${OVRIN_FIXTURES_DIR}"
    OVRIN_TEST_WORKER="$<TARGET_FILE:ovrin-worker>")
add_dependencies(ovrin_runtime_bench ovrin-worker)
