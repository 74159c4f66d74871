# Makes one gzipped manual page from its template (cmake -P).
#
#   TEMPLATE  the page, with @PROJECT_VERSION@, and @OLVIX_USAGE@ where the synopsis goes
#   PROGRAM   the built program whose --help prints that synopsis (each line one form of the call,
#             the first after "usage: "); a program that prints no usage has its synopsis in the
#             template and no PROGRAM
#   OPTIONS_SOURCE  for such a program, the source files that read its command line, separated by
#             "|": every option they compare the arguments with ("--name" or "/name") must have its
#             entry in the page (a line ".B --name")
#   PAGE      the page made; PAGE.gz is what is installed
#   PROJECT_VERSION, GZIP_PROGRAM
#
# The synopsis is copied as the program prints it: the page says what --help says.

set(OLVIX_USAGE "")
if(DEFINED PROGRAM)
    execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE _usage ERROR_VARIABLE _error
                    RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0 OR NOT _usage MATCHES "^usage: ")
        message(FATAL_ERROR "${PROGRAM} --help did not print its usage (exit ${_result}): ${_error}")
    endif()
    string(REGEX REPLACE "^usage: " "" _usage "${_usage}")
    # One line each form, as printed: the program's name in bold, the characters that roff would
    # read as commands or hyphens escaped.
    string(REPLACE "\\" "\\e" _usage "${_usage}")
    string(REPLACE "-" "\\-" _usage "${_usage}")
    string(REPLACE "\n" ";" _lines "${_usage}")
    # The forms after the first are indented by the width of "usage: "; a line indented further
    # continues the form above it and keeps its indent, without a program name to set in bold.
    set(OLVIX_USAGE ".nf\n")
    foreach(_line IN LISTS _lines)
        # (A REGEX REPLACE anchored with ^ would take every further run of seven spaces too.)
        if(_line MATCHES "^       ")
            string(SUBSTRING "${_line}" 7 -1 _line)
        endif()
        string(REGEX REPLACE " +$" "" _line "${_line}")
        if(_line STREQUAL "")
            continue()
        endif()
        if(NOT _line MATCHES "^ ")
            string(REGEX REPLACE "^([^ ]+)" "\\\\fB\\1\\\\fR" _line "${_line}")
        endif()
        string(APPEND OLVIX_USAGE "\\&${_line}\n")
    endforeach()
    string(APPEND OLVIX_USAGE ".fi")
endif()

if(DEFINED OPTIONS_SOURCE)
    string(REPLACE "|" ";" _sources "${OPTIONS_SOURCE}")
    set(_literals)
    foreach(_file IN LISTS _sources)
        file(READ ${_file} _source)
        string(REGEX MATCHALL "Q(StringLiteral|Latin1String)\\(\"(--|/)[a-z][a-z-]*\"\\)" _found "${_source}")
        list(APPEND _literals ${_found})
    endforeach()
    file(READ ${TEMPLATE} _page)
    foreach(_literal IN LISTS _literals)
        string(REGEX REPLACE ".*\"(.*)\".*" "\\1" _option "${_literal}")
        string(REPLACE "-" "\\-" _roff "${_option}")
        string(FIND "${_page}" "\n.B ${_roff}\n" _at)
        if(_at EQUAL -1)
            message(FATAL_ERROR "${TEMPLATE} does not describe the option ${_option} (${OPTIONS_SOURCE})")
        endif()
    endforeach()
endif()

configure_file(${TEMPLATE} ${PAGE} @ONLY)
# -n: no name or time stamp, so that the same page gives the same bytes.
execute_process(COMMAND ${GZIP_PROGRAM} -9nc ${PAGE} OUTPUT_FILE ${PAGE}.gz RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "gzip ${PAGE} failed")
endif()
