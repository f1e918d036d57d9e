# Helpers for the test of the Debian packages (debpackage.cmake).

# ferrolink_deb_fields(<deb> <fields...>)
# Fails unless the control fields of <deb> match every regular expression
# <fields...> (on the text of `dpkg-deb --info`'s control file).
function(ferrolink_deb_fields deb)
    execute_process(COMMAND dpkg-deb --field ${deb}
        OUTPUT_VARIABLE control RESULT_VARIABLE result)
    if(result)
        message(FATAL_ERROR "dpkg-deb --field ${deb} failed: ${result}")
    endif()
    foreach(field IN LISTS ARGN)
        if(NOT control MATCHES "${field}")
            message(FATAL_ERROR "${deb}: no field matches '${field}' in:\n${control}")
        endif()
    endforeach()
endfunction()

# ferrolink_deb_control(<deb> <folder>)
# Unpacks the control files of <deb> into <folder>. No package runs a
# maintainer script: ldconfig runs through its trigger.
function(ferrolink_deb_control deb folder)
    file(REMOVE_RECURSE ${folder})
    get_filename_component(parent ${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    execute_process(COMMAND dpkg-deb --control ${deb} ${folder} RESULT_VARIABLE result)
    if(result)
        message(FATAL_ERROR "dpkg-deb --control ${deb} failed: ${result}")
    endif()
    foreach(script preinst postinst prerm postrm)
        if(EXISTS ${folder}/${script})
            file(READ ${folder}/${script} text)
            message(FATAL_ERROR "${deb} has a ${script}:\n${text}")
        endif()
    endforeach()
endfunction()

# ferrolink_deb_library(<deb> <library> <package> <version> <folder>)
# The package of a shared library lib<library>.so.1 tells programs built
# against it what to depend on (its shlibs) and has ldconfig run through
# its trigger; its control files are unpacked into <folder>.
function(ferrolink_deb_library deb library package version folder)
    ferrolink_deb_control(${deb} ${folder})
    file(READ ${folder}/shlibs shlibs)
    if(NOT shlibs STREQUAL "lib${library} 1 ${package} (>= ${version})\n")
        message(FATAL_ERROR "${deb}: unexpected shlibs: ${shlibs}")
    endif()
    file(READ ${folder}/triggers triggers)
    if(NOT triggers STREQUAL "activate-noawait ldconfig\n")
        message(FATAL_ERROR "${deb}: unexpected triggers: ${triggers}")
    endif()
endfunction()

# ferrolink_deb_docs(<unpacked root> <package> <version>)
# What Debian wants in every package's documentation folder: the copyright
# in the machine-readable format and the changelog, compressed, naming this
# version first.
function(ferrolink_deb_docs root package version)
    set(doc ${root}/usr/share/doc/${package})
    file(STRINGS ${doc}/copyright copyright LIMIT_COUNT 1)
    if(NOT copyright STREQUAL
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        message(FATAL_ERROR "${package}: no machine-readable copyright: ${copyright}")
    endif()
    execute_process(COMMAND gzip -dc ${doc}/changelog.gz
        OUTPUT_VARIABLE changelog RESULT_VARIABLE result)
    if(result OR NOT changelog MATCHES "^ferrolink \\(${version}\\) ")
        message(FATAL_ERROR "${package}: no changelog of ${version} (${result}):\n${changelog}")
    endif()
endfunction()

# ferrolink_lintian(<debs...>)
# lintian finds no error and no warning in the packages, but for those each
# package overrides; every override comes after a comment that gives its
# reason.
function(ferrolink_lintian)
    find_program(LINTIAN lintian REQUIRED)
    execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${ARGN}
        OUTPUT_VARIABLE found ERROR_VARIABLE problem RESULT_VARIABLE result)
    message(STATUS "lintian: ${found}")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "lintian (${result}) on the packages:\n${found}${problem}")
    endif()
endfunction()

# ferrolink_lintian_overrides_explained(<overrides file>)
function(ferrolink_lintian_overrides_explained file)
    file(STRINGS ${file} lines)
    set(reason OFF)
    foreach(line IN LISTS lines)
        if(line MATCHES "^#")
            set(reason ON)
        elseif(line STREQUAL "")
            set(reason OFF)
        elseif(NOT reason)
            message(FATAL_ERROR "${file}: no reason given for '${line}'")
        endif()
    endforeach()
endfunction()

# ferrolink_apt_simulate(<what> <packages...>)
# apt-get, simulating as any user may, installs the packages (from the files
# deb_<package>) with what this machine has: their dependencies are met by
# each other and by Debian's packages, none needs another package of ours.
function(ferrolink_apt_simulate what)
    set(debs "")
    foreach(package IN LISTS ARGN)
        list(APPEND debs ${deb_${package}})
    endforeach()
    execute_process(
        COMMAND apt-get --simulate --no-install-recommends -o Debug::NoLocking=1 install ${debs}
        OUTPUT_VARIABLE plan ERROR_VARIABLE problem RESULT_VARIABLE result)
    if(result)
        message(FATAL_ERROR "installing ${ARGN} for ${what} fails (${result}):\n${plan}${problem}")
    endif()
    foreach(package IN LISTS ARGN)
        if(NOT plan MATCHES "\nInst ${package} ")
            message(FATAL_ERROR "apt-get would not install ${package} for ${what}:\n${plan}")
        endif()
    endforeach()
    message(STATUS "for ${what}, apt-get installs ${ARGN}")
endfunction()
