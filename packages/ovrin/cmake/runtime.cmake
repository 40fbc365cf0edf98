# ONNX Runtime binding, mark classifier, page reading and the engine service: the worker process,
# the Qt-side service, their tests and the benchmark.

set(OVRIN_ORT_LIBRARY "${VESKAR_ORT_LIB_DIR}/libonnxruntime.so.1")
set(OVRIN_FIXTURES_DIR "${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")

# Shared libraries that stand in for a broken or foreign onnxruntime in the loading tests.
foreach(fake IN ITEMS NoEntry NullBase NoApi24)
    add_library(ovrin_fake_${fake} SHARED tests/runtime/fakes/${fake}.c)
    set_target_properties(ovrin_fake_${fake} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fakes/${fake}
        OUTPUT_NAME onnxruntime SUFFIX ".so.1" PREFIX "lib")
endforeach()

veskar_add_tests(NAME ovrin_runtime_tests QT
    SOURCES
        tests/runtime/RuntimeTestSupport.h
        tests/runtime/OrtRuntimeTest.cpp
        tests/runtime/MarkClassifierTest.cpp
    LIBS ovrin opencv_core opencv_imgproc opencv_imgcodecs)
target_include_directories(ovrin_runtime_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_definitions(ovrin_runtime_tests PRIVATE
    OVRIN_TEST_ORT_LIBRARY="${OVRIN_ORT_LIBRARY}"
    OVRIN_TEST_FIXTURES="${OVRIN_FIXTURES_DIR}"
    OVRIN_TEST_FAKE_NO_ENTRY="$<TARGET_FILE:ovrin_fake_NoEntry>"
    OVRIN_TEST_FAKE_NULL_BASE="$<TARGET_FILE:ovrin_fake_NullBase>"
    OVRIN_TEST_FAKE_NO_API="$<TARGET_FILE:ovrin_fake_NoApi24>")
add_dependencies(ovrin_runtime_tests ovrin_fake_NoEntry ovrin_fake_NullBase ovrin_fake_NoApi24)
