# The Debian packages: built by cpack from a build configured for /usr,
# checked by lintian, installed by apt-get in a simulation, unpacked into a
# scratch root with dpkg -x, and the programs and the example hosts run
# against them. The package build keeps its folder between runs; the first run
# compiles the deliverables once more and takes both cores for that time.

# The man pages of the server and the panel agree with the programs: their
# version, every option of their --help, and every line the server logs.
find_program(FERROLINK_GROFF groff)
foreach(program halvex ferrolink-panel)
    set(page ${PROJECT_SOURCE_DIR}/server/halvex.1)
    set(logging ${PROJECT_SOURCE_DIR}/server)
    if(program STREQUAL "ferrolink-panel")
        set(page ${PROJECT_SOURCE_DIR}/simulator/panel/ferrolink-panel.1)
        set(logging "")
    endif()
    add_test(NAME manpage_${program}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DPAGE=${page}
                -DVERSION=${PROJECT_VERSION} -DGROFF=${FERROLINK_GROFF}
                -DLOGGING_DIR=${logging}
                -P ${CMAKE_CURRENT_SOURCE_DIR}/examples/manpage.cmake)
    set_tests_properties(manpage_${program} PROPERTIES LABELS unit)
endforeach()

# A sanitizer build does not package.
if(FERROLINK_SANITIZE)
    return()
endif()
add_test(NAME packaging_deb
    COMMAND ${CMAKE_COMMAND}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/packaging
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DGENERATOR=${CMAKE_GENERATOR}
            -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
            -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
            -DCXX_FLAGS=
            -DQT_PLUGINS=${QT6_INSTALL_PLUGINS}
            -DPYTHON=$<$<BOOL:${FERROLINK_BUILD_PYTHON}>:${FERROLINK_PYTHON_EXECUTABLE}>
            -P ${CMAKE_CURRENT_SOURCE_DIR}/examples/debpackage.cmake)
set_tests_properties(packaging_deb PROPERTIES
    LABELS integration TIMEOUT 900 PROCESSORS 2)
