# Installs the build into a fresh folder, checks the layout and reads a page with the installed worker.
# -DBUILD_DIR=<build> -DCHECK=<veskar_install_check>
# The folder lies outside the source tree, so no upward search from it can reach the build's own files.
set(temp "$ENV{TMPDIR}")
if(NOT temp)
    set(temp /tmp)
endif()
string(RANDOM LENGTH 10 suffix)
set(WORK_DIR "${temp}/veskar-install-check-${suffix}")
set(prefix "${WORK_DIR}/veskar")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
    RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
    file(REMOVE_RECURSE "${WORK_DIR}")
    message(FATAL_ERROR "cmake --install failed (${installed})")
endif()
foreach(file IN ITEMS bin/veskar bin/data/libveskar_app.so bin/ovrin-worker bin/veskar-sane-helper
        bin/libveskar_qr_pdfium.so lib/libonnxruntime.so.1
        lib/vorede_teacher_v16_fp32.onnx bin/data/fonts/Ubuntu-Regular.ttf bin/data/fonts/Ubuntu-Bold.ttf)
    if(NOT EXISTS "${prefix}/${file}" OR IS_SYMLINK "${prefix}/${file}")
        file(REMOVE_RECURSE "${WORK_DIR}")
        message(FATAL_ERROR "the installed layout lacks ${file}")
    endif()
endforeach()
# The installed program loads its application library and starts: after a few seconds it still runs and
# its start-up has written the log of a fresh profile.
set(profile "${WORK_DIR}/profile")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=OMR_ORT_DLL --unset=OMR_ML_DIR QT_QPA_PLATFORM=offscreen
        "XDG_DATA_HOME=${profile}/data" "XDG_CONFIG_HOME=${profile}/config" "XDG_CACHE_HOME=${profile}/cache"
        "${prefix}/bin/veskar"
    WORKING_DIRECTORY "${prefix}" TIMEOUT 8
    RESULT_VARIABLE started OUTPUT_QUIET ERROR_VARIABLE started_err)
file(GLOB_RECURSE logs "${profile}/data/*/app.log")
if(started MATCHES "^[0-9]+$" OR NOT logs)
    file(REMOVE_RECURSE "${WORK_DIR}")
    message(FATAL_ERROR "the installed program did not start (${started}): ${started_err}")
endif()

file(COPY "${CHECK}" DESTINATION "${prefix}/bin")
get_filename_component(check_name "${CHECK}" NAME)
# Run from the installed folder, away from the source tree, with nothing pointing at the engine's files.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=OMR_ORT_DLL --unset=OMR_ML_DIR
        "${prefix}/bin/${check_name}"
    WORKING_DIRECTORY "${prefix}"
    RESULT_VARIABLE checked OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
file(REMOVE_RECURSE "${WORK_DIR}")
if(NOT checked EQUAL 0)
    message(FATAL_ERROR "the installed program could not read a page (${checked})")
endif()
