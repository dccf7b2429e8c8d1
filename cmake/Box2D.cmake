# Box2D 2.4.1, built by the project as a static library from Debian's source package, with the
# play's floating-point rules, so that one replay plays out alike on every processor we build for.
#
# The source tree comes from QUILLABY_BOX2D_SOURCE, or else from scripts/fetch-source, which
# unpacks Debian's package (with its patches) into a cache outside the checkout. Works the same
# under emcmake: the fetch runs on the build machine, only the compiler changes.
#
# Gives:
#   box2d::box2d          the static library, its headers as system headers
#   quillaby_play_floats  the floating-point rules, for every library whose arithmetic is the play's
#   box2d_VERSION         the upstream version (2.4.1)
#   QUILLABY_BOX2D_SOURCE_DIGEST  a digest of the sources Box2D is built from

set(QUILLABY_BOX2D_SOURCE "" CACHE PATH "Box2D 2.4.1 source tree (empty: fetched by scripts/fetch-source)")

function(quillaby_box2d_is_tree dir out)
    if(dir AND EXISTS ${dir}/include/box2d/box2d.h AND EXISTS ${dir}/src/dynamics/b2_world.cpp)
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

quillaby_box2d_is_tree("${QUILLABY_BOX2D_SOURCE}" have_tree)
if(NOT have_tree)
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-source box2d
        OUTPUT_VARIABLE fetched RESULT_VARIABLE fetch_result OUTPUT_STRIP_TRAILING_WHITESPACE)
    quillaby_box2d_is_tree("${fetched}" have_tree)
    if(NOT fetch_result EQUAL 0 OR NOT have_tree)
        message(FATAL_ERROR "Box2D: scripts/fetch-source box2d gave no source tree (${fetch_result}); "
                            "run scripts/setup, or set QUILLABY_BOX2D_SOURCE")
    endif()
    set(QUILLABY_BOX2D_SOURCE ${fetched} CACHE PATH
        "Box2D 2.4.1 source tree (empty: fetched by scripts/fetch-source)" FORCE)
endif()
set(box2d_dir ${QUILLABY_BOX2D_SOURCE})

file(STRINGS ${box2d_dir}/CMakeLists.txt box2d_project REGEX "^project\\(box2d VERSION [0-9.]+\\)")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" box2d_VERSION "${box2d_project}")
if(NOT box2d_VERSION VERSION_EQUAL 2.4.1)
    message(FATAL_ERROR "Box2D: ${box2d_dir} holds version '${box2d_VERSION}', the play needs 2.4.1")
endif()

# The play's floating-point rules. No contraction of a*b+c into a fused multiply-add (GCC does it
# by default on arm64, not on x86-64), no fast-math, and no excess precision: every float operation
# rounds to float, as FLT_EVAL_METHOD 0 on x86-64 (SSE), arm64 and wasm32 gives (GCC 12 has no
# -fexcess-precision=standard for C++; play/PlayMath.h checks FLT_EVAL_METHOD instead).
add_library(quillaby_play_floats INTERFACE)
target_compile_options(quillaby_play_floats INTERFACE -ffp-contract=off -fno-fast-math
    $<$<CXX_COMPILER_ID:GNU>:-fno-unsafe-math-optimizations>)

file(GLOB_RECURSE box2d_sources ${box2d_dir}/src/*.cpp)
list(SORT box2d_sources)
file(GLOB_RECURSE box2d_headers ${box2d_dir}/include/box2d/*.h ${box2d_dir}/src/*.h)
list(SORT box2d_headers)

add_library(quillaby_box2d STATIC ${box2d_sources})
target_include_directories(quillaby_box2d SYSTEM PUBLIC ${box2d_dir}/include)
target_include_directories(quillaby_box2d PRIVATE ${box2d_dir}/src)
target_link_libraries(quillaby_box2d PUBLIC quillaby_play_floats)
set_target_properties(quillaby_box2d PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_library(box2d::box2d ALIAS quillaby_box2d)

# What Box2D's part of the play version names: its version and every source it is built from.
set(box2d_material "")
foreach(file IN LISTS box2d_sources box2d_headers)
    file(RELATIVE_PATH path ${box2d_dir} ${file})
    file(SHA256 ${file} hash)
    string(APPEND box2d_material "${path} ${hash}\n")
endforeach()
string(SHA256 QUILLABY_BOX2D_SOURCE_DIGEST "${box2d_material}")
