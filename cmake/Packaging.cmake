# Desktop entries and icons for the programs a person starts, the systemd
# user unit of the server, the pkg-config files of the libraries and the man
# pages of the programs. The Debian packages are made from these and the
# rest of the install() calls by cmake/DebianPackages.cmake.
set(FERROLINK_PACKAGING_SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(FILES
    ${FERROLINK_PACKAGING_SOURCE_DIR}/halvex.desktop
    ${FERROLINK_PACKAGING_SOURCE_DIR}/ferrolink-panel.desktop
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications
    COMPONENT programs)
install(FILES
    ${FERROLINK_PACKAGING_SOURCE_DIR}/icons/halvex.svg
    ${FERROLINK_PACKAGING_SOURCE_DIR}/icons/ferrolink-panel.svg
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
    COMPONENT programs)

# The user unit runs the installed server; systemd looks for units of
# packages in PREFIX/lib/systemd/user (/usr/lib/systemd/user for the package).
set(FERROLINK_HALVEX_PATH ${CMAKE_INSTALL_FULL_BINDIR}/halvex)
configure_file(${FERROLINK_PACKAGING_SOURCE_DIR}/halvex.service.in
    ${PROJECT_BINARY_DIR}/packaging/halvex.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/halvex.service
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/systemd/user
    COMPONENT programs)

foreach(pc sorvel ferrolinklink)
    configure_file(${FERROLINK_PACKAGING_SOURCE_DIR}/${pc}.pc.in
        ${PROJECT_BINARY_DIR}/packaging/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/${pc}.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)
endforeach()

# ferrolink_gzip(<source> <compressed> <target>): <compressed> is <source>
# compressed as Debian wants it (gzip -9n: the most, without name or time,
# so that the same source gives the same bytes), made by <target>, built
# with everything.
find_program(FERROLINK_GZIP gzip REQUIRED)
function(ferrolink_gzip source compressed target)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -DGZIP=${FERROLINK_GZIP} -DSOURCE=${source}
                -DOUTPUT=${compressed} -P ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
        DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
        COMMENT "Compressing ${source}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${compressed})
endfunction()

# A man page for every program, each beside its program's sources.
foreach(page cli/ferrolink.1 server/halvex.1 simulator/panel/ferrolink-panel.1)
    get_filename_component(name ${page} NAME)
    set(compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
    ferrolink_gzip(${PROJECT_SOURCE_DIR}/${page} ${compressed} man_${name})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
endforeach()
