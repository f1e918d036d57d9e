# Helpers for the tests that build a host outside the tree.
# Expects SOURCE_DIR, GENERATOR, MAKE_PROGRAM, CXX_COMPILER and CXX_FLAGS.

# ferrolink_check_loads(<binary> <library> <library dir>)
# Fails unless the dynamic loader takes lib<library>.so.1 for <binary> from
# <library dir>.
function(ferrolink_check_loads binary library libdir)
    execute_process(COMMAND ldd ${binary} OUTPUT_VARIABLE libraries RESULT_VARIABLE result)
    if(result OR libraries MATCHES "not found"
       OR NOT libraries MATCHES "lib${library}\\.so\\.1 => ([^ \n]+)")
        message(FATAL_ERROR "${binary} does not load lib${library}:\n${libraries}")
    endif()
    file(REAL_PATH ${CMAKE_MATCH_1} loaded)
    file(REAL_PATH ${libdir}/lib${library}.so.1 expected)
    if(NOT loaded STREQUAL expected)
        message(FATAL_ERROR "${binary} loads ${loaded}, not ${expected}")
    endif()
endfunction()

# ferrolink_build_outside(<example> <work dir> <prefix path>)
# Configures and builds examples/<example> as an outside project that finds
# the package Ferrolink under <prefix path>, and checks that it found it
# there.
function(ferrolink_build_outside example work prefix)
    file(REMOVE_RECURSE ${work})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/${example} -B ${work} -G ${GENERATOR}
                -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
                -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
                -DCMAKE_BUILD_TYPE=Release
                -DCMAKE_PREFIX_PATH=${prefix}
        RESULT_VARIABLE result)
    if(result)
        message(FATAL_ERROR "configuring the outside ${example} program failed: ${result}")
    endif()
    file(STRINGS ${work}/CMakeCache.txt found REGEX "^Ferrolink_DIR:")
    string(REGEX REPLACE "^[^=]*=" "" found "${found}")
    file(REAL_PATH ${found} found)
    file(REAL_PATH ${prefix} real_prefix)
    string(FIND "${found}/" "${real_prefix}/" at)
    if(NOT at EQUAL 0)
        message(FATAL_ERROR "the package was found in ${found}, not under ${real_prefix}")
    endif()

    execute_process(COMMAND ${CMAKE_COMMAND} --build ${work} --parallel 2 RESULT_VARIABLE result)
    if(result)
        message(FATAL_ERROR "building the outside ${example} program failed: ${result}")
    endif()
    message(STATUS "examples/${example} built against ${found}")
endfunction()

# ferrolink_build_outside_host(<work dir> <prefix path> <library dir>)
# Builds examples/host against the package under <prefix path>; the program
# must load libsorvel from <library dir>.
function(ferrolink_build_outside_host work prefix libdir)
    ferrolink_build_outside(host ${work} ${prefix})
    ferrolink_check_loads(${work}/ferrolink-host sorvel ${libdir})
endfunction()

# ferrolink_build_outside_console(<work dir> <prefix path> <library dir>)
# Builds examples/console, a program without widgets on the target
# Ferrolink::link, against the package under <prefix path>; it must load
# libferrolinklink from <library dir>.
function(ferrolink_build_outside_console work prefix libdir)
    ferrolink_build_outside(console ${work} ${prefix})
    ferrolink_check_loads(${work}/ferrolink-console ferrolinklink ${libdir})
endfunction()

# ferrolink_compile_with_pkgconfig(<package> <source> <binary> <library dir>)
# Compiles <source> into <binary> with the compiler and the flags that
# pkg-config gives for <package> from <library dir>/pkgconfig alone.
function(ferrolink_compile_with_pkgconfig package source binary libdir)
    set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
    execute_process(COMMAND pkg-config --cflags --libs ${package}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    if(result)
        message(FATAL_ERROR "pkg-config finds no ${package} in ${libdir}/pkgconfig")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
    execute_process(
        COMMAND ${CXX_COMPILER} -std=c++17 ${extra} ${source} ${flags} -o ${binary}
        RESULT_VARIABLE result)
    if(result)
        message(FATAL_ERROR "building ${binary} with pkg-config's flags failed: ${result}")
    endif()
    message(STATUS "${binary} built with: ${flags}")
endfunction()

# ferrolink_build_pkgconfig_console(<work dir> <library dir>)
# Builds examples/console with pkg-config's flags for ferrolinklink and
# checks that it loads libferrolinklink from <library dir>.
function(ferrolink_build_pkgconfig_console work libdir)
    file(MAKE_DIRECTORY ${work})
    ferrolink_compile_with_pkgconfig(ferrolinklink ${SOURCE_DIR}/examples/console/main.cpp
        ${work}/pkgconfig-console ${libdir})
    set(ENV{LD_LIBRARY_PATH} ${libdir})
    ferrolink_check_loads(${work}/pkgconfig-console ferrolinklink ${libdir})
endfunction()

# ferrolink_build_pkgconfig_host(<work dir> <library dir>)
# Builds tests/examples/pkgconfighost with pkg-config's flags for sorvel,
# checks that it loads libsorvel from <library dir> (put on the loader's
# path, as pkg-config's flags carry no run path), and runs it offscreen.
function(ferrolink_build_pkgconfig_host work libdir)
    file(REMOVE_RECURSE ${work})
    file(MAKE_DIRECTORY ${work})
    ferrolink_compile_with_pkgconfig(sorvel ${SOURCE_DIR}/tests/examples/pkgconfighost/main.cpp
        ${work}/pkgconfig-host ${libdir})
    set(ENV{LD_LIBRARY_PATH} ${libdir})
    ferrolink_check_loads(${work}/pkgconfig-host sorvel ${libdir})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                            ${work}/pkgconfig-host
        OUTPUT_VARIABLE output RESULT_VARIABLE result)
    if(result)
        message(FATAL_ERROR "the host built with pkg-config failed (${result}): ${output}")
    endif()
endfunction()

# ferrolink_check_unit(<unit file> <runtime dir> <result variable>)
# Runs systemd-analyze verify --user on <unit file> and sets <result
# variable> to what it found wrong with that unit: its failure, or the lines
# about the unit (unknown keys and bad values are only warnings there).
# Lines about the machine's other user units (a gpg-agent.socket whose
# socket path grows too long under a deep scratch runtime directory) are no
# concern of this unit's.
function(ferrolink_check_unit file runtime result)
    get_filename_component(name ${file} NAME)
    set(ENV{XDG_RUNTIME_DIR} ${runtime})
    execute_process(COMMAND systemd-analyze verify --user ${file}
        OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
    string(REGEX MATCHALL "[^\n]*${name}[^\n]*" ours "${output}")
    if(status OR ours)
        set(${result} "status ${status}:\n${output}" PARENT_SCOPE)
    else()
        set(${result} "" PARENT_SCOPE)
    endif()
endfunction()

# ferrolink_verify_unit(<unit file> <program> <installed program> <work dir>)
# Checks the systemd user unit of the server: it starts <program> releasing
# a closed connection at once, with the options of HALVEX_OPTIONS, offscreen, restarts it on failure, and passes
# systemd-analyze verify without a word about it, checked on a copy that
# starts <installed program>, where the unpacked or installed tree has it.
# The same copy with a bad value must fail, so that the check still sees a
# broken unit.
function(ferrolink_verify_unit unit program installed work)
    file(READ ${unit} text)
    foreach(line "ExecStart=${program} --release-on-close $HALVEX_OPTIONS" "Restart=on-failure"
                 "Environment=QT_QPA_PLATFORM=offscreen" "WantedBy=default.target")
        string(FIND "${text}" "\n${line}\n" at)
        if(at LESS 0)
            message(FATAL_ERROR "${unit} has no line ${line}")
        endif()
    endforeach()
    string(REPLACE "\nExecStart=${program} " "\nExecStart=${installed} " text "${text}")
    file(REMOVE_RECURSE ${work})
    file(MAKE_DIRECTORY ${work}/runtime ${work}/broken)
    file(WRITE ${work}/halvex.service "${text}")
    ferrolink_check_unit(${work}/halvex.service ${work}/runtime wrong)
    if(wrong)
        message(FATAL_ERROR "systemd-analyze verify ${unit} (${wrong})")
    endif()
    string(REPLACE "\nRestart=on-failure\n" "\nRestart=sometimes\n" broken "${text}")
    file(WRITE ${work}/broken/halvex.service "${broken}")
    ferrolink_check_unit(${work}/broken/halvex.service ${work}/runtime wrong)
    if(NOT wrong)
        message(FATAL_ERROR "systemd-analyze verify found nothing wrong with a broken unit")
    endif()
endfunction()
