# The build's identity: the project's version and the git commit of the source tree, for
# `--version`, the service's first log line and its metrics (src/platform/BuildIdentity.h).
#
# The commit is asked of git at every build, so that it follows HEAD, and the source is rewritten
# only when it changes: then one file is compiled again and the programs are linked, nothing else.
# Outside a git checkout (a source tarball) the commit is "unknown".
#
# Included from CMake: defines the library quillaby_build_identity.
# Run with -P: the rule itself (ROOT, VERSION, OUTPUT).

if(CMAKE_SCRIPT_MODE_FILE)
    set(commit unknown)
    find_program(git_program git)
    if(git_program)
        execute_process(COMMAND ${git_program} -C ${ROOT} rev-parse --short=12 HEAD
                        OUTPUT_VARIABLE found RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(failed EQUAL 0 AND found MATCHES "^[0-9a-f]+$")
            set(commit ${found})
        endif()
    endif()
    file(WRITE ${OUTPUT}.new
        "// Written by cmake/BuildIdentity.cmake at build time; do not edit.\n"
        "#include \"platform/BuildIdentity.h\"\n\n"
        "std::string_view platform::programVersion() { return \"${VERSION}\"; }\n"
        "std::string_view platform::buildCommit() { return \"${commit}\"; }\n")
    file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
    file(REMOVE ${OUTPUT}.new)
    return()
endif()

set(quillaby_build_identity_source ${CMAKE_BINARY_DIR}/generated/BuildIdentity.cpp)
# Runs at every build; the source is a by-product, so that a build system that checks it again
# afterwards (Ninja's restat) rebuilds nothing when it is unchanged.
add_custom_target(quillaby_build_commit
    COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
            -DOUTPUT=${quillaby_build_identity_source} -P ${CMAKE_SOURCE_DIR}/cmake/BuildIdentity.cmake
    BYPRODUCTS ${quillaby_build_identity_source}
    COMMENT "Asking git for the build's commit" VERBATIM)
add_library(quillaby_build_identity STATIC ${quillaby_build_identity_source})
add_dependencies(quillaby_build_identity quillaby_build_commit)
target_include_directories(quillaby_build_identity PUBLIC ${CMAKE_SOURCE_DIR}/src)
