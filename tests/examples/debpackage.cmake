# Builds the Debian packages from a build configured for /usr, checks their
# fields and what each holds, has lintian check them and apt-get simulate
# installing them, unpacks them into a scratch root with dpkg -x, and runs
# the programs and builds and runs the example hosts (C++ through CMake and
# pkg-config, Python) against the unpacked packages alone.
#   cmake -DWORK_DIR=... -DSOURCE_DIR=... -DGENERATOR=... -DMAKE_PROGRAM=...
#         -DCXX_COMPILER=... -DCXX_FLAGS= -DQT_PLUGINS=<Qt's plugin folder,
#         relative to /usr> [-DPYTHON=<python3 of the module>] -P debpackage.cmake
include(${CMAKE_CURRENT_LIST_DIR}/buildhost.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/debchecks.cmake)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(result)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "${command} failed: ${result}")
    endif()
endfunction()

# The build stays between runs, so that a second run only rebuilds what changed.
set(build ${WORK_DIR}/build)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=/usr
    -DFERROLINK_BUILD_TESTS=OFF -DFERROLINK_BUILD_BENCH=OFF -DFERROLINK_BUILD_EXAMPLES=OFF)
run(${CMAKE_COMMAND} --build ${build} --parallel 2)

set(packages ${WORK_DIR}/packages)
file(REMOVE_RECURSE ${packages})
run(cpack -G DEB -B ${packages} --config ${build}/CPackConfig.cmake)
file(STRINGS ${SOURCE_DIR}/CMakeLists.txt version REGEX "^project\\(Ferrolink VERSION ")
string(REGEX REPLACE ".*VERSION ([0-9.]+).*" "\\1" version "${version}")

# Split as Debian splits a library: one package per kind of user, one file
# each, and no other.
set(expected ferrolink libferrolinklink1 libsorvel1 libsorvel-dev ferrolink-designer)
if(PYTHON)
    list(APPEND expected python3-sorvel)
endif()
file(GLOB all_debs ${packages}/*.deb)
set(debs "")
foreach(package IN LISTS expected)
    file(GLOB deb ${packages}/${package}_${version}_*.deb)
    list(LENGTH deb count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "expected one package ${package}_${version}_*.deb, found: ${deb}")
    endif()
    set(deb_${package} ${deb})
    list(APPEND debs ${deb})
endforeach()
list(LENGTH all_debs count)
list(LENGTH expected expected_count)
if(NOT count EQUAL expected_count)
    message(FATAL_ERROR "expected the packages ${expected}, found: ${all_debs}")
endif()

# Their dependencies: dpkg-shlibdeps's on Debian's libraries, the packages'
# on each other, and what is loaded at run time.
set(exact "\\(= ${version}\\)")
ferrolink_deb_fields(${deb_ferrolink} "Package: ferrolink\n" "Section: electronics\n"
    "Source: ferrolink\n" "libqt6widgets6" "libqt6network6" "qt6-qpa-plugins"
    "Depends: [^\n]*libferrolinklink1 ${exact}")
ferrolink_deb_fields(${deb_libferrolinklink1} "Section: libs\n" "libqt6network6"
    "libqt6core6")
ferrolink_deb_fields(${deb_libsorvel1} "Section: libs\n" "libqt6widgets6"
    "Depends: [^\n]*libferrolinklink1 ${exact}")
ferrolink_deb_fields(${deb_libsorvel-dev} "Section: libdevel\n" "qt6-base-dev"
    "Depends: [^\n]*libsorvel1 ${exact}" "Depends: [^\n]*libferrolinklink1 ${exact}")
ferrolink_deb_fields(${deb_ferrolink-designer} "Depends: [^\n]*libsorvel1 ${exact}")
foreach(package IN LISTS expected)
    ferrolink_deb_control(${deb_${package}} ${WORK_DIR}/control/${package})
endforeach()
ferrolink_deb_library(${deb_libsorvel1} sorvel libsorvel1 ${version}
    ${WORK_DIR}/control/libsorvel1)
ferrolink_deb_library(${deb_libferrolinklink1} ferrolinklink libferrolinklink1 ${version}
    ${WORK_DIR}/control/libferrolinklink1)

ferrolink_lintian(${debs})
file(GLOB overrides ${SOURCE_DIR}/packaging/lintian/*)
foreach(file IN LISTS overrides)
    ferrolink_lintian_overrides_explained(${file})
endforeach()

# What to install for what (the README's table): each set installs by
# itself, with no other package of ours.
ferrolink_apt_simulate("running a box" ferrolink libferrolinklink1)
ferrolink_apt_simulate("writing a host" libsorvel-dev libsorvel1 libferrolinklink1)
if(PYTHON)
    ferrolink_apt_simulate("Python alone" python3-sorvel libsorvel1 libferrolinklink1)
endif()
ferrolink_apt_simulate("everything" ${expected})

# Each package unpacked on its own holds its files; all of them unpacked
# into one scratch root make the installed system.
set(root ${WORK_DIR}/root)
file(REMOVE_RECURSE ${root} ${WORK_DIR}/unpacked)
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
foreach(package IN LISTS expected)
    run(dpkg -x ${deb_${package}} ${WORK_DIR}/unpacked/${package})
    run(dpkg -x ${deb_${package}} ${root})
    ferrolink_deb_docs(${WORK_DIR}/unpacked/${package} ${package} ${version})
endforeach()
if(IS_ABSOLUTE "${QT_PLUGINS}")
    string(REGEX REPLACE "^/" "" designer_dir "${QT_PLUGINS}/designer")
else()
    set(designer_dir usr/${QT_PLUGINS}/designer)
endif()
set(python_dir usr/lib/python3/dist-packages)
set(holds
    ferrolink usr/bin/halvex ferrolink usr/bin/ferrolink-panel ferrolink usr/bin/ferrolink
    ferrolink usr/share/man/man1/ferrolink.1.gz ferrolink usr/share/man/man1/halvex.1.gz
    ferrolink usr/share/man/man1/ferrolink-panel.1.gz
    ferrolink usr/share/applications/halvex.desktop
    ferrolink usr/share/applications/ferrolink-panel.desktop
    ferrolink usr/share/icons/hicolor/scalable/apps/halvex.svg
    ferrolink usr/share/icons/hicolor/scalable/apps/ferrolink-panel.svg
    ferrolink usr/lib/systemd/user/halvex.service
    libsorvel1 usr/lib/libsorvel.so.1 libferrolinklink1 usr/lib/libferrolinklink.so.1
    libferrolinklink1 usr/lib/ferrolink/librsapi.so
    libferrolinklink1 usr/lib/ferrolink/libferrolink-firmata.so
    libsorvel-dev usr/include/ferrolink/sorvel.h libsorvel-dev usr/include/ferrolink/sorvel_export.h
    libsorvel-dev usr/include/ferrolink/ferrolinklink.h
    libsorvel-dev usr/lib/libsorvel.so libsorvel-dev usr/lib/libferrolinklink.so
    libsorvel-dev usr/lib/cmake/Ferrolink/FerrolinkConfig.cmake
    libsorvel-dev usr/lib/pkgconfig/sorvel.pc libsorvel-dev usr/lib/pkgconfig/ferrolinklink.pc
    ferrolink-designer ${designer_dir}/sorveldesigner.so)
if(PYTHON)
    list(APPEND holds python3-sorvel ${python_dir}/sorvel.abi3.so
        python3-sorvel ${python_dir}/sorvel.pyi
        ferrolink usr/share/doc/ferrolink/examples/python/host.py)
endif()
while(holds)
    list(POP_FRONT holds package file)
    if(NOT EXISTS ${WORK_DIR}/unpacked/${package}/${file} AND NOT IS_SYMLINK
       ${WORK_DIR}/unpacked/${package}/${file})
        message(FATAL_ERROR "the package ${package} holds no /${file}")
    endif()
endwhile()

# A man page for every program; the libraries' packages hold no links for
# building against them.
file(GLOB programs RELATIVE ${root}/usr/bin ${root}/usr/bin/*)
foreach(program IN LISTS programs)
    if(NOT EXISTS ${root}/usr/share/man/man1/${program}.1.gz)
        message(FATAL_ERROR "the program ${program} has no man page")
    endif()
endforeach()
file(GLOB links ${WORK_DIR}/unpacked/libsorvel1/usr/lib/*.so
    ${WORK_DIR}/unpacked/libferrolinklink1/usr/lib/*.so)
if(links)
    message(FATAL_ERROR "a library's package holds the link for building: ${links}")
endif()

# Each desktop entry starts a program of the package and names its icon.
foreach(program halvex ferrolink-panel)
    file(READ ${root}/usr/share/applications/${program}.desktop entry)
    if(NOT entry MATCHES "\nExec=${program}\n" OR NOT entry MATCHES "\nIcon=${program}\n")
        message(FATAL_ERROR "${program}.desktop does not start ${program} with its icon")
    endif()
endforeach()

# The packaged command finds the packaged simulator beside it (RUNPATH), on a
# simulated interface of its own.
set(ENV{FERROLINK_INTERFACE_NAME} /ferrolink-test-debpackage)
execute_process(COMMAND ${root}/usr/bin/ferrolink write 7
    OUTPUT_VARIABLE written ERROR_VARIABLE failure RESULT_VARIABLE result)
if(result OR NOT written STREQUAL "7\n")
    message(FATAL_ERROR "the packaged ferrolink failed (${result}): ${written}${failure}")
endif()

# The packaged server starts from the package (here only to name its version).
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                        ${root}/usr/bin/halvex --version
    OUTPUT_VARIABLE said ERROR_VARIABLE failure RESULT_VARIABLE result)
if(result OR NOT said STREQUAL "halvex ${version}\n")
    message(FATAL_ERROR "the packaged halvex failed (${result}): ${said}${failure}")
endif()

# From Debian's plugin folder, the Designer plugin finds the packaged control.
ferrolink_check_loads(${root}/${designer_dir}/sorveldesigner.so sorvel ${root}/usr/lib)

ferrolink_build_outside_host(${WORK_DIR}/host ${root}/usr ${root}/usr/lib)

# With the Python module: it sits where Debian's python3 looks, the package
# names what it needs, and it loads the packaged control library.
if(PYTHON)
    set(python_dir ${root}/usr/lib/python3/dist-packages)
    ferrolink_deb_fields(${deb_python3-sorvel} "Section: python\n" "python3-pyqt6 "
        "python3-pyqt6.sip " "Depends: [^\n]*libsorvel1 ${exact}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${python_dir} QT_QPA_PLATFORM=offscreen
                ${PYTHON} -c "import sorvel\nprint(sorvel.__file__)\nprint(''.join(sorted({l.split()[-1] for l in open('/proc/self/maps') if 'libsorvel' in l})))"
        OUTPUT_VARIABLE loaded RESULT_VARIABLE result ERROR_VARIABLE problem)
    if(result OR NOT loaded STREQUAL "${python_dir}/sorvel.abi3.so\n${root}/usr/lib/libsorvel.so.1.0.0\n")
        message(FATAL_ERROR "the packaged module does not load as it should:\n${loaded}${problem}")
    endif()
endif()

# A host built with pkg-config alone, and the server's systemd user unit.
ferrolink_build_pkgconfig_host(${WORK_DIR}/pkgconfig-host ${root}/usr/lib)
ferrolink_verify_unit(${root}/usr/lib/systemd/user/halvex.service /usr/bin/halvex
    ${root}/usr/bin/halvex ${WORK_DIR}/unit)
