# The play version: a digest of everything that decides how a replay plays out, so that a replay
# recorded by one build can be told apart from one another build would play differently.
#
# It is the first 16 hex digits of a SHA-256 over
#   - the path (relative to the source root) and SHA-256 of every source file of the play and of
#     the game framework it runs on, sorted by path: the level layouts are code, so the level
#     data is among them;
#   - the Box2D version and the processor architecture, since the same steps give other floats
#     on another Box2D or another instruction set.
# File contents only: no time stamps, build folders or compiler paths, so two checkouts of one
# commit on one architecture give the same version.
#
# Included from CMake: quillaby_play_version(OUTPUT FILES...) adds a build rule that writes OUTPUT,
# a C++ source defining playVersion(), again whenever one of FILES changes.
# Run with -P: the rule itself (ROOT, LIST, EXTRA, OUTPUT).

if(CMAKE_SCRIPT_MODE_FILE)
    file(STRINGS ${LIST} files)
    list(SORT files)
    string(REPLACE "|" "\n" extra "${EXTRA}")
    set(material "quillaby play version 1\n${extra}\n")
    foreach(file IN LISTS files)
        file(SHA256 ${ROOT}/${file} hash)
        string(APPEND material "${file} ${hash}\n")
    endforeach()
    string(SHA256 digest "${material}")
    string(SUBSTRING ${digest} 0 16 version)
    file(WRITE ${OUTPUT}
        "// Written by cmake/PlayVersion.cmake from the play's sources; do not edit.\n"
        "#include \"play/PlayVersion.h\"\n\n"
        "std::string_view play::playVersion() { return \"${version}\"; }\n")
    return()
endif()

function(quillaby_play_version output)
    set(relative)
    foreach(file IN LISTS ARGN)
        file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${file})
        list(APPEND relative ${path})
    endforeach()
    list(SORT relative)
    list(JOIN relative "\n" listed)
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/play-version-inputs.txt)
    file(CONFIGURE OUTPUT ${list_file} CONTENT "${listed}\n" @ONLY)
    set(extra "box2d ${box2d_VERSION}|arch ${CMAKE_SYSTEM_PROCESSOR}")
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DLIST=${list_file} "-DEXTRA=${extra}"
                -DOUTPUT=${output} -P ${CMAKE_SOURCE_DIR}/cmake/PlayVersion.cmake
        DEPENDS ${ARGN} ${list_file} ${CMAKE_SOURCE_DIR}/cmake/PlayVersion.cmake
        COMMENT "Working out the play version" VERBATIM)
endfunction()
