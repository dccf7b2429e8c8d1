# Plants one file with a wrong (or a right) include in a tree of its own under WORK_DIR and runs
# the layering check on that tree, so the check is seen to refuse what it should, naming the file.
cmake_minimum_required(VERSION 3.25)
# Each case: a name, the planted file, its include line, the check, and what the check must say
# ("" for a pass).
set(cases
    "core_points_up|server/core/Planted.cpp|#include \"server/http/HttpFront.h\"|rooms|points up from server/core to server/http"
    "store_to_sibling|server/store/Planted.cpp|#include \"server/verify/Verifier.h\"|rooms|points up from server/store to server/verify"
    "loose_in_server|server/Planted.cpp|#include \"server/core/Metrics.h\"|rooms|not in a room"
    "loose_header|server/verify/Planted.cpp|#include \"server/Metrics.h\"|rooms|names no room"
    "more_platform|server/store/Planted.cpp|#include \"platform/Window.h\"|rooms|more of the platform than server/store may see"
    "library_elsewhere|server/http/Planted.cpp|#include <libpq-fe.h>|libraries|is for server/store, not server/http"
    "downwards|server/http/Planted.cpp|#include \"server/web/WebRoot.h\"\n#include \"play/Score.h\"|rooms|"
    "game_to_service|src/online/Planted.cpp|#include \"server/core/Form.h\"|rooms|points up from online to server/core")
set(failures)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 file)
    list(GET fields 2 include)
    list(GET fields 3 check)
    list(LENGTH fields count)
    set(expected "")
    if(count GREATER 4)
        list(GET fields 4 expected)
    endif()
    set(tree ${WORK_DIR}/${name})
    file(REMOVE_RECURSE ${tree})
    string(REPLACE "\\n" "\n" include "${include}")
    file(WRITE ${tree}/${file} "${include}\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DCHECK=${check} -P ${LAYERING}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(expected STREQUAL "")
        if(NOT result EQUAL 0)
            list(APPEND failures "${name}: refused a right include:\n${output}")
        endif()
    elseif(result EQUAL 0)
        list(APPEND failures "${name}: let ${file} through")
    else()
        # CMake wraps an error's lines at spaces: compare with every run of spaces made one.
        string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
        string(FIND "${flat}" "${file}: " named)
        string(FIND "${flat}" "${expected}" said)
        if(named EQUAL -1 OR said EQUAL -1)
            list(APPEND failures "${name}: failed without naming ${file} and \"${expected}\":\n${output}")
        endif()
    endif()
    file(REMOVE_RECURSE ${tree})
endforeach()
if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
