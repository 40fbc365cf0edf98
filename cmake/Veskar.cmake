# veskar_add_tests(NAME <target> SOURCES ... LIBS ... [QT])
# One GoogleTest executable per module, discovered into CTest. QT gives it the shared main that
# creates a QApplication on the offscreen platform; without it the plain gtest main is used.
function(veskar_add_tests)
    cmake_parse_arguments(ARG "QT" "NAME" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    if(ARG_QT)
        target_link_libraries(${ARG_NAME} PRIVATE veskar_qt_test_main ${ARG_LIBS})
    else()
        target_link_libraries(${ARG_NAME} PRIVATE GTest::gtest_main GTest::gmock ${ARG_LIBS})
    endif()
    gtest_discover_tests(${ARG_NAME}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;UI_TEST_RUN=1" ${ARG_PROPERTIES})
endfunction()
