# What `cmake --install build --prefix DIR` lays out: a folder that runs as it is, with the development
# search (VESKAR_DEV_SEARCH) off, because every file sits where the program looks first:
#   DIR/bin/veskar                         the program
#   DIR/bin/data/libveskar_app.so          the application library it loads
#   DIR/bin/data/fonts/Ubuntu-*.ttf        the bundled fonts
#   DIR/bin/ovrin-worker                   the engine's worker, beside the program
#   DIR/bin/veskar-sane-helper             the scanner helper the program starts per scanner call
#   DIR/bin/libveskar_qr_pdfium.so         the stamping library printing loads for linked copies
#   DIR/lib/libonnxruntime.so.1            ONNX Runtime, in "lib" beside the worker's folder
#   DIR/lib/vorede_teacher_v16_fp32.onnx   the mark classifier's model, likewise
# The local backend and the tools are development aids and are not installed.
if(TARGET veskar AND TARGET veskar_app)
    install(TARGETS veskar RUNTIME DESTINATION bin)
    install(TARGETS veskar_app LIBRARY DESTINATION bin/data)
endif()
install(TARGETS ovrin-worker RUNTIME DESTINATION bin)
install(TARGETS veskar_qr_pdfium LIBRARY DESTINATION bin)
install(FILES "${VESKAR_ORT_LIB_DIR}/libonnxruntime.so.1" "${VESKAR_ASSETS_DIR}/ml/vorede_teacher_v16_fp32.onnx"
    DESTINATION lib)
install(DIRECTORY "${VESKAR_ASSETS_DIR}/fonts/" DESTINATION bin/data/fonts FILES_MATCHING PATTERN "*.ttf")

# The installed program starts its worker and reads a page, whatever this build's search setting.
find_package(OpenCV 4.6 REQUIRED COMPONENTS core imgproc imgcodecs)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VESKAR_INSTALL_QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
add_executable(veskar_install_check cmake/install/InstallCheck.cpp
    packages/ovrin/tests/runtime/SyntheticPage.cpp)
target_include_directories(veskar_install_check PRIVATE packages/ovrin/tests/runtime platform/pdfium/tests)
target_link_libraries(veskar_install_check PRIVATE ovrin_service opencv_core opencv_imgproc opencv_imgcodecs
    PkgConfig::VESKAR_INSTALL_QRENCODE veskar_printing veskar_host pdfium_hand_made_pdf)
add_test(NAME install_layout_reads_a_page
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DCHECK=$<TARGET_FILE:veskar_install_check>
            -P ${CMAKE_SOURCE_DIR}/cmake/install/RunInstallCheck.cmake)
set_tests_properties(install_layout_reads_a_page PROPERTIES TIMEOUT 300)
