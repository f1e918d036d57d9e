# The Debian packages, split as Debian splits a library, one package per
# install component:
#   cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build-deb && (cd build-deb && cpack -G DEB)
#
#   component  package             holds
#   programs   ferrolink           halvex, ferrolink, ferrolink-panel, their man
#                                  pages, desktop entries, icons, the systemd
#                                  unit, the examples (the default component)
#   link       libferrolinklink1   libferrolinklink.so.1 and the interface
#                                  libraries it loads (lib/ferrolink/)
#   sorvel     libsorvel1          libsorvel.so.1
#   dev        libsorvel-dev       headers, the .so links, the CMake package,
#                                  the pkg-config files
#   python     python3-sorvel      the Python module and its type stubs
#   designer   ferrolink-designer  the Qt Designer plugin
set(ferrolink_debian_components programs link sorvel dev)
if(FERROLINK_BUILD_PYTHON)
    list(APPEND ferrolink_debian_components python)
endif()
if(FERROLINK_BUILD_DESIGNER_PLUGIN)
    list(APPEND ferrolink_debian_components designer)
endif()
set(ferrolink_package_programs ferrolink)
set(ferrolink_package_link libferrolinklink${PROJECT_VERSION_MAJOR})
set(ferrolink_package_sorvel libsorvel${PROJECT_VERSION_MAJOR})
set(ferrolink_package_dev libsorvel-dev)
set(ferrolink_package_python python3-sorvel)
set(ferrolink_package_designer ferrolink-designer)

# What Debian wants in every package: the copyright in the machine-readable
# format and the changelog, compressed; lintian's overrides, each with its
# reason, where a package has any. Only the packages install them
# (EXCLUDE_FROM_ALL: cmake --install leaves them out).
set(ferrolink_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
ferrolink_gzip(${FERROLINK_PACKAGING_SOURCE_DIR}/changelog ${ferrolink_changelog}
    debian_changelog)
foreach(component IN LISTS ferrolink_debian_components)
    set(package ${ferrolink_package_${component}})
    install(FILES ${FERROLINK_PACKAGING_SOURCE_DIR}/copyright ${ferrolink_changelog}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
        COMPONENT ${component} EXCLUDE_FROM_ALL)
    set(overrides ${FERROLINK_PACKAGING_SOURCE_DIR}/lintian/${package})
    if(EXISTS ${overrides})
        install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            COMPONENT ${component} EXCLUDE_FROM_ALL)
    endif()
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
endforeach()

set(CPACK_PACKAGE_NAME ferrolink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ferrolink")
set(CPACK_PACKAGE_CONTACT "Ferrolink maintainers <maintainers@ferrolink.invalid>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL ${ferrolink_debian_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE ferrolink)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries each package's binaries link from outside the project are
# found by dpkg-shlibdeps; those of the project itself are named below
# through the components' dependencies (CPACK_COMPONENT_*_DEPENDS).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The shared libraries' shlibs, so that programs built against them depend
# on the version they were built with or a later one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

include(${PROJECT_SOURCE_DIR}/cmake/DebianDescriptions.cmake)

# The programs: the server opens the interface libraries of
# libferrolinklink1 itself; the Qt platform plugins are loaded at run time.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_PROGRAMS_DEPENDS link)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS fonts-liberation)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "libsorvel-dev, python3-sorvel")

# The libraries: ldconfig runs through its trigger. Naming a postinst and a
# postrm stops cpack from writing its own, which call ldconfig by hand; they
# do not exist, so the packages have no maintainer scripts (cpack warns that
# it found no such files).
set(ferrolink_ldconfig_control
    ${FERROLINK_PACKAGING_SOURCE_DIR}/ldconfig/triggers
    ${FERROLINK_PACKAGING_SOURCE_DIR}/ldconfig/postinst
    ${FERROLINK_PACKAGING_SOURCE_DIR}/ldconfig/postrm)
set(CPACK_DEBIAN_LINK_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LINK_PACKAGE_CONTROL_EXTRA ${ferrolink_ldconfig_control})
set(CPACK_DEBIAN_SORVEL_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_SORVEL_DEPENDS link)
set(CPACK_DEBIAN_SORVEL_PACKAGE_CONTROL_EXTRA ${ferrolink_ldconfig_control})
set(CPACK_DEBIAN_SORVEL_PACKAGE_DEPENDS qt6-qpa-plugins)

# Building against the libraries needs Qt's headers and CMake packages.
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS link sorvel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qt6-base-dev (>= 6.4)")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "ferrolink-designer, ferrolink")

# The Python module runs in Debian's python3 on its PyQt6, whose SIP module
# must have the ABI it was generated for; PyQt6's uic, which loads Designer
# forms, comes with pyqt6-dev-tools.
if(FERROLINK_BUILD_PYTHON)
    string(REGEX MATCH "^[0-9]+" sip_abi_major ${FERROLINK_PYQT6_SIP_ABI})
    math(EXPR sip_abi_next "${sip_abi_major} + 1")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    set(CPACK_COMPONENT_PYTHON_DEPENDS sorvel)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= 3.7), python3-pyqt6 (>= 6.4), "
        "python3-pyqt6.sip (>= ${FERROLINK_PYQT6_SIP_ABI}), python3-pyqt6.sip (<< ${sip_abi_next})")
    string(REPLACE ";" "" CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS}")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS pyqt6-dev-tools)
endif()

set(CPACK_DEBIAN_DESIGNER_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_DESIGNER_DEPENDS sorvel)
set(CPACK_DEBIAN_DESIGNER_PACKAGE_ENHANCES designer-qt6)

configure_file(${FERROLINK_PACKAGING_SOURCE_DIR}/CPackOptions.cmake.in
    ${PROJECT_BINARY_DIR}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackOptions.cmake)

include(CPack)
