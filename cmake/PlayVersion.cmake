# The play version: a digest of everything that decides how a replay plays out, so that a replay
# recorded by one build can be told apart from one another build would play differently.
#
# It is the first 16 hex digits of a SHA-256 over
#   - the path (relative to the source root) and SHA-256 of every source file of the play and of
#     the game framework it runs on, sorted by path: the level layouts are code, so the level
#     data is among them;
#   - the Box2D version and a digest of the Box2D sources the project builds (cmake/Box2D.cmake),
#     and the floating-point rules the play is built with.
# The play's math is among the framework's sources (scene/PlayMath.cpp), and those rules make every
# processor we build for (x86-64, arm64, wasm32) give the same floats, so the processor is not named:
# one commit gives one version everywhere. File contents only: no time stamps, build folders or
# compiler paths, so two checkouts of one commit give the same version.
#
# Included from CMake: quillaby_play_version(OUTPUT FILES...) adds a build rule that writes OUTPUT,
# a C++ source defining playVersion(), again whenever one of FILES changes.
# Run with -P: the rule itself (ROOT, LIST, EXTRA, OUTPUT).

if(CMAKE_SCRIPT_MODE_FILE)
    file(STRINGS ${LIST} files)
    list(SORT files)
    string(REPLACE "|" "\n" extra "${EXTRA}")
    set(material "quillaby play version 2\n${extra}\n")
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

# Paths are named relative to the repository's root, also when a project of its own (the play alone,
# built for another processor) includes this file.
get_filename_component(quillaby_play_version_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

function(quillaby_play_version output)
    set(relative)
    foreach(file IN LISTS ARGN)
        file(RELATIVE_PATH path ${quillaby_play_version_root} ${file})
        list(APPEND relative ${path})
    endforeach()
    list(SORT relative)
    list(JOIN relative "\n" listed)
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/play-version-inputs.txt)
    file(CONFIGURE OUTPUT ${list_file} CONTENT "${listed}\n" @ONLY)
    set(extra "box2d ${box2d_VERSION} sources ${QUILLABY_BOX2D_SOURCE_DIGEST}|floats no-contraction no-fast-math FLT_EVAL_METHOD-0")
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DROOT=${quillaby_play_version_root} -DLIST=${list_file} "-DEXTRA=${extra}"
                -DOUTPUT=${output} -P ${quillaby_play_version_root}/cmake/PlayVersion.cmake
        DEPENDS ${ARGN} ${list_file} ${quillaby_play_version_root}/cmake/PlayVersion.cmake
        COMMENT "Working out the play version" VERBATIM)
endfunction()
