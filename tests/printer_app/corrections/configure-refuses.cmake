# Configures SOURCE_DIR into a fresh BUILD_DIR with -Wl,-Bsymbolic-functions
# in PLACE (a linker flags variable, or LDFLAGS in the environment) and
# fails unless the configure fails with the build's message about it.
file(REMOVE_RECURSE "${BUILD_DIR}")
set(flag "-Wl,-Bsymbolic-functions")
if(PLACE STREQUAL "LDFLAGS")
    set(ENV{LDFLAGS} "-Wl,-z,relro ${flag}")
    set(define "")
else()
    unset(ENV{LDFLAGS})
    set(define "-D${PLACE}=-Wl,-z,relro ${flag}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}" ${define}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${BUILD_DIR}")
# CMake wraps a message's lines.
string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
if(result EQUAL 0)
    message(FATAL_ERROR "The configure with ${flag} in ${PLACE} succeeded:\n${out}${err}")
endif()
string(FIND "${err}" "-Bsymbolic-functions in ${PLACE}:" at)
if(at EQUAL -1)
    message(FATAL_ERROR "The configure with ${flag} in ${PLACE} failed without the build's message:\n${err}")
endif()
string(FIND "${err}" "zxprinter's corrections of PAPPL and libcups" at)
if(at EQUAL -1)
    message(FATAL_ERROR "The configure's message does not say why:\n${err}")
endif()
