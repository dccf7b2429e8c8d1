# The play version: the name of the play's behaviour, so that a replay recorded by one build can be
# told apart from one another build would play differently. It is the first 16 hex digits of a
# SHA-256 over
#   - the play's rules number (playRules in src/play/PlayRules.h), raised whenever a play turns out
#     differently, which the corpus check holds honest;
#   - the Box2D version and the SHA-256 of its pinned sources (cmake/Box2D.pin);
#   - the floating-point rules the play is built with (cmake/Box2D.cmake).
# Never the source text (a comment or a rename keeps the version), the processor (those rules make
# x86-64, arm64 and wasm32 give the same floats), the build machine or the time.
#
# Included from CMake: quillaby_play_version(OUTPUT) adds a build rule that writes OUTPUT, a C++
# source defining playVersion(), again whenever the rules number or the pin changes.
# Run with -P: the rule itself (ROOT, OUTPUT); with PRINT=ON it prints the version instead.

function(quillaby_play_version_of root out)
    file(STRINGS ${root}/src/play/PlayRules.h rules_line REGEX "playRules = [0-9]+;")
    string(REGEX MATCH "playRules = ([0-9]+)" _ "${rules_line}")
    set(rules ${CMAKE_MATCH_1})
    file(STRINGS ${root}/cmake/Box2D.pin pin_lines REGEX "^(version|sha256) ")
    list(JOIN pin_lines " " pin)
    if(rules STREQUAL "" OR NOT pin MATCHES "^version [0-9.]+ sha256 [0-9a-f]+$")
        message(FATAL_ERROR "play version: no rules number in src/play/PlayRules.h or no pin in cmake/Box2D.pin")
    endif()
    string(CONCAT material "quillaby play version 3\nrules ${rules}\nbox2d ${pin}\n"
                           "floats no-contraction no-fast-math FLT_EVAL_METHOD-0\n")
    string(SHA256 digest "${material}")
    string(SUBSTRING ${digest} 0 16 version)
    set(${out} ${version} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    quillaby_play_version_of(${ROOT} version)
    if(PRINT)
        message("${version}")
        return()
    endif()
    file(WRITE ${OUTPUT}
        "// Written by cmake/PlayVersion.cmake from the play's rules number and the Box2D pin; do not edit.\n"
        "#include \"play/PlayVersion.h\"\n\n"
        "std::string_view play::playVersion() { return \"${version}\"; }\n")
    return()
endif()

# Named relative to the repository's root, also when a project of its own (the play alone, built
# for another processor) includes this file.
get_filename_component(quillaby_play_version_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

function(quillaby_play_version output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DROOT=${quillaby_play_version_root} -DOUTPUT=${output}
                -P ${quillaby_play_version_root}/cmake/PlayVersion.cmake
        DEPENDS ${quillaby_play_version_root}/src/play/PlayRules.h ${quillaby_play_version_root}/cmake/Box2D.pin
                ${quillaby_play_version_root}/cmake/PlayVersion.cmake
        COMMENT "Working out the play version" VERBATIM)
endfunction()
