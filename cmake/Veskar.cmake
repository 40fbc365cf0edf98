# veskar_add_tests(NAME <target> SOURCES ... LIBS ... [QT] [PROPERTIES <name> <value> ...])
# One GoogleTest executable per module, discovered into CTest. QT gives it the shared main that
# creates a QApplication on the offscreen platform; without it a plain main is used. Both mains set
# UI_TEST_RUN themselves (no log file from tests), so PROPERTIES pass through unchanged: an
# ENVIRONMENT list here would be split at its ';' and shift every pair after it.
function(veskar_add_tests)
    cmake_parse_arguments(ARG "QT" "NAME" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    if(ARG_QT)
        target_link_libraries(${ARG_NAME} PRIVATE veskar_qt_test_main ${ARG_LIBS})
    else()
        target_link_libraries(${ARG_NAME} PRIVATE veskar_test_main ${ARG_LIBS})
    endif()
    if(ARG_PROPERTIES)
        gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
    else()
        gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60)
    endif()
endfunction()
