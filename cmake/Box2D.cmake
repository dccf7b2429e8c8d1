# Box2D 2.4.1, built by the project as a static library from the pinned upstream sources
# (cmake/Box2D.pin), with the play's floating-point rules, so that one replay plays out alike on
# every processor we build for.
#
# The source tree comes from QUILLABY_BOX2D_SOURCE, or else from the cache that scripts/setup fills
# (scripts/fetch-source box2d); the configure fetches nothing. Either way the tree's sources must
# digest to the pin's "tree". Works the same under emcmake: only the compiler changes.
#
# Gives:
#   box2d::box2d          the static library (with the play's math), its headers as system headers
#   quillaby_play_floats  the floating-point rules, for every library whose arithmetic is the play's
#   box2d_VERSION         the upstream version (2.4.1)
#   QUILLABY_BOX2D_PIN    the pin file; QUILLABY_BOX2D_SHA256 the pinned tarball's SHA-256
#   QUILLABY_BOX2D_TARBALL  that tarball beside the fetched tree, when it is there

set(QUILLABY_BOX2D_SOURCE "" CACHE PATH "Box2D 2.4.1 source tree (empty: the one scripts/setup fetched)")
set(QUILLABY_BOX2D_PIN ${CMAKE_CURRENT_LIST_DIR}/Box2D.pin)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUILLABY_BOX2D_PIN})
file(STRINGS ${QUILLABY_BOX2D_PIN} box2d_pin_lines REGEX "^[a-z0-9]+ ")
foreach(line IN LISTS box2d_pin_lines)
    string(REGEX MATCH "^([a-z0-9]+) (.*)$" _ "${line}")
    set(box2d_pin_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
set(QUILLABY_BOX2D_SHA256 ${box2d_pin_sha256})

function(quillaby_box2d_is_tree dir out)
    if(dir AND EXISTS ${dir}/include/box2d/box2d.h AND EXISTS ${dir}/src/dynamics/b2_world.cpp)
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

quillaby_box2d_is_tree("${QUILLABY_BOX2D_SOURCE}" have_tree)
if(NOT have_tree)
    execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch-source --locate box2d
        OUTPUT_VARIABLE located ERROR_VARIABLE locate_error RESULT_VARIABLE locate_result
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    quillaby_box2d_is_tree("${located}" have_tree)
    if(NOT locate_result EQUAL 0 OR NOT have_tree)
        message(FATAL_ERROR "Box2D: no pinned source tree (${locate_error}); run scripts/setup, "
                            "or set QUILLABY_BOX2D_SOURCE")
    endif()
    set(QUILLABY_BOX2D_SOURCE ${located} CACHE PATH
        "Box2D 2.4.1 source tree (empty: the one scripts/setup fetched)" FORCE)
endif()
set(box2d_dir ${QUILLABY_BOX2D_SOURCE})
set(QUILLABY_BOX2D_TARBALL "")
foreach(candidate IN ITEMS ${box2d_dir}.orig.tar.gz ${box2d_dir}.orig.tar.xz)
    if(EXISTS ${candidate})
        set(QUILLABY_BOX2D_TARBALL ${candidate})
    endif()
endforeach()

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

# Box2D's settings are the play's (src/scene/box2d/b2_user_settings.h): its rotations take their
# sines and cosines from the play's math, which is built into the library with it.
set(box2d_play_math ${CMAKE_CURRENT_LIST_DIR}/../src/scene/PlayMath.cpp)
add_library(quillaby_box2d STATIC ${box2d_sources} ${box2d_play_math})
target_include_directories(quillaby_box2d SYSTEM PUBLIC ${box2d_dir}/include)
target_include_directories(quillaby_box2d PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../src/scene/box2d
    ${CMAKE_CURRENT_LIST_DIR}/../src)
target_include_directories(quillaby_box2d PRIVATE ${box2d_dir}/src)
target_compile_definitions(quillaby_box2d PUBLIC B2_USER_SETTINGS)
# b2Joint::Destroy reads the joint's type after running its destructor (upstream 2.4.1): harmless
# with a trivial destructor, but UBSan's vptr check stops there, so Box2D's own code goes without it.
if(QUILLABY_SANITIZE)
    target_compile_options(quillaby_box2d PRIVATE -fno-sanitize=vptr)
endif()
target_link_libraries(quillaby_box2d PUBLIC quillaby_play_floats)
set_target_properties(quillaby_box2d PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_library(box2d::box2d ALIAS quillaby_box2d)

# The tree must be the pinned one: every source and header the library is built from, digested.
set(box2d_material "")
foreach(file IN LISTS box2d_sources box2d_headers)
    file(RELATIVE_PATH path ${box2d_dir} ${file})
    file(SHA256 ${file} hash)
    string(APPEND box2d_material "${path} ${hash}\n")
endforeach()
string(SHA256 box2d_tree_digest "${box2d_material}")
if(NOT box2d_tree_digest STREQUAL box2d_pin_tree)
    message(FATAL_ERROR "Box2D: the sources in ${box2d_dir} digest to ${box2d_tree_digest}, "
                        "cmake/Box2D.pin pins ${box2d_pin_tree}: build from the pinned sources "
                        "(scripts/setup fetches them), or move the pin as its head says")
endif()
