# Checks a program's man page against the program:
#   cmake -DPROGRAM=<program> -DPAGE=<page.1> -DVERSION=<version>
#         -DGROFF=<groff or empty> [-DLOGGING_DIR=<folder>] -P manpage.cmake
# groff reads the page without a word; the page names the version the
# program says; every option the program's --help lists is in the page; and
# with LOGGING_DIR, the fixed text of every line that the .cpp files in that
# folder log (emit logged(tr("..."))) is in the page.
get_filename_component(name ${PROGRAM} NAME)
file(READ ${PAGE} page)
string(REPLACE "\\" "" plain "${page}")

if(GROFF)
    execute_process(COMMAND ${GROFF} -man -ww -z -Tutf8 ${PAGE}
        OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE result)
    if(result OR NOT said STREQUAL "")
        message(FATAL_ERROR "groff on ${PAGE} (${result}):\n${said}")
    endif()
endif()

function(ask option result)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                            ${PROGRAM} ${option}
        OUTPUT_VARIABLE answer ERROR_QUIET RESULT_VARIABLE status)
    if(status)
        message(FATAL_ERROR "${name} ${option} failed: ${status}")
    endif()
    set(${result} "${answer}" PARENT_SCOPE)
endfunction()

ask(--version said)
if(NOT said STREQUAL "${name} ${VERSION}\n")
    message(FATAL_ERROR "${name} --version says '${said}', not ${VERSION}")
endif()
if(NOT page MATCHES "(^|\n)\\.TH [^\n]* \"Ferrolink ${VERSION}\"")
    message(FATAL_ERROR "${PAGE} does not name the version ${VERSION} in its .TH line")
endif()

ask(--help help)
string(REGEX MATCHALL "\n  (-[a-z], )?--[a-z-]+" lines "${help}")
list(LENGTH lines count)
if(count LESS 2)
    message(FATAL_ERROR "${name} --help lists no options:\n${help}")
endif()
foreach(line IN LISTS lines)
    string(REGEX MATCHALL "-?-[a-z-]+" options "${line}")
    foreach(option IN LISTS options)
        string(FIND "${plain}" "${option}" at)
        if(at LESS 0)
            message(FATAL_ERROR "${PAGE} does not mention ${option}, which ${name} --help lists")
        endif()
    endforeach()
endforeach()

set(sources "")
if(LOGGING_DIR)
    file(GLOB sources ${LOGGING_DIR}/*.cpp)
endif()
foreach(source IN LISTS sources)
    file(READ ${source} code)
    string(REGEX MATCHALL "emit logged\\([^;]*\\);" emits "${code}")
    foreach(emit IN LISTS emits)
        string(REGEX MATCHALL "tr\\(\"[^\"]*\"\\)" texts "${emit}")
        foreach(text IN LISTS texts)
            string(REGEX REPLACE "^tr\\(\"(.*)\"\\)$" "\\1" text "${text}")
            # The fixed pieces between the %N placeholders, each in the page.
            string(REGEX REPLACE "%[0-9]" ";" pieces "${text}")
            foreach(piece IN LISTS pieces)
                string(STRIP "${piece}" piece)
                string(FIND "${plain}" "${piece}" at)
                if(NOT piece STREQUAL "" AND at LESS 0)
                    message(FATAL_ERROR "${PAGE} does not show the log line \"${text}\" "
                        "(${source}): no \"${piece}\"")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()
