cmake_policy(SET CMP0057 NEW)
# Installs the build tree into a scratch DESTDIR with the prefix /usr and
# checks that the tool, one link per model and each model's data arrive, and
# that install_manifest.txt lists the links.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK_DIR} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "install failed:\n${output}")
endif()

set(bin ${WORK_DIR}/usr/${BINDIR})
file(STRINGS ${BUILD_DIR}/install_manifest.txt manifest)
if(NOT EXISTS ${bin}/zxprintconf OR IS_SYMLINK ${bin}/zxprintconf)
    message(FATAL_ERROR "${bin}/zxprintconf is missing or not a program")
endif()
foreach(model IN LISTS MODELS)
    if(NOT IS_SYMLINK ${bin}/zxprintconf_${model})
        message(FATAL_ERROR "${bin}/zxprintconf_${model} is not a link")
    endif()
    file(READ_SYMLINK ${bin}/zxprintconf_${model} target)
    if(NOT target STREQUAL "zxprintconf")
        message(FATAL_ERROR "${bin}/zxprintconf_${model} points to ${target}")
    endif()
    # The manifest names the installed paths without DESTDIR.
    if(NOT "/usr/${BINDIR}/zxprintconf_${model}" IN_LIST manifest)
        message(FATAL_ERROR "install_manifest.txt does not list /usr/${BINDIR}/zxprintconf_${model}")
    endif()
    foreach(file zx${model}func zx${model}rc ImagingArea PaperDimension paperinfo600)
        if(NOT EXISTS ${WORK_DIR}${DATA_ROOT}/${model}/bin/inf/${file})
            message(FATAL_ERROR "${WORK_DIR}${DATA_ROOT}/${model}/bin/inf/${file} was not installed")
        endif()
    endforeach()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
