# Installs the build into a scratch prefix and configures the console
# program against it as a machine without Qt Widgets would: the package's
# component link must be found without them (and the whole package not).
#   cmake -DBINARY_DIR=... -DWORK_DIR=... -DSOURCE_DIR=... -DGENERATOR=...
#         -DMAKE_PROGRAM=... -DCXX_COMPILER=... -P linkonly.cmake
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix}
    OUTPUT_QUIET RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "installing the build into ${prefix} failed: ${result}")
endif()

# configure(<work dir> <source dir> <result variable>)
function(configure work source out)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${source} -B ${work} -G ${GENERATOR}
                -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
                -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                -DCMAKE_PREFIX_PATH=${prefix}
                -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Widgets=ON
        OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
    set(${out} ${result} PARENT_SCOPE)
    set(${out}_OUTPUT "${output}" PARENT_SCOPE)
endfunction()

configure(${WORK_DIR}/console ${SOURCE_DIR}/examples/console console)
if(console)
    message(FATAL_ERROR "the console program asks for the component link, which needs no "
                        "Qt Widgets, yet it could not be configured:\n${console_OUTPUT}")
endif()

# The whole package needs the widgets: without them it is not found.
file(MAKE_DIRECTORY ${WORK_DIR}/whole)
file(WRITE ${WORK_DIR}/whole/CMakeLists.txt [[
cmake_minimum_required(VERSION 3.25)
project(whole LANGUAGES CXX)
find_package(Ferrolink 1.0 REQUIRED)
]])
configure(${WORK_DIR}/whole-build ${WORK_DIR}/whole whole)
if(NOT whole)
    message(FATAL_ERROR "the whole package was found without Qt Widgets")
endif()
message(STATUS "component link found without Qt Widgets; the whole package needs them")
