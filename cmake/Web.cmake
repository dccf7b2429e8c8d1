# The web build: Debian's emscripten, the libraries built for wasm32 into the prefix that
# scripts/wasm-libs prints (QUILLABY_WASM_PREFIX, from the environment or the cache), and the page
# packaged into web/ of the build folder (build/wasm/web) by tools/web_package.py.
set(QUILLABY_WASM_PREFIX "$ENV{QUILLABY_WASM_PREFIX}" CACHE PATH "prefix of the libraries built for wasm32")
if(NOT QUILLABY_WASM_PREFIX OR NOT IS_DIRECTORY "${QUILLABY_WASM_PREFIX}/lib")
    message(FATAL_ERROR "QUILLABY_WASM_PREFIX must name the wasm32 library prefix (scripts/wasm-libs prints it)")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${QUILLABY_WASM_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${QUILLABY_WASM_PREFIX}")
set(ENV{PKG_CONFIG_LIBDIR} "${QUILLABY_WASM_PREFIX}/lib/pkgconfig:${QUILLABY_WASM_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The prefix may have moved since its .pc files were written: their own folder decides.
set(PKG_CONFIG_ARGN --define-prefix)
find_package(PkgConfig REQUIRED)
# Static libraries: SDL's own through their CMake packages (which bring what each needs in turn:
# libpng, libjpeg, zlib, freetype), SQLite and libqrencode through pkg-config's --static lines.
# Emscripten's system root has an SDL2 package of its own (its downloading "ports"): ours come first.
foreach(package SDL2 SDL2_image SDL2_ttf SDL2_mixer)
    set(${package}_DIR ${QUILLABY_WASM_PREFIX}/lib/cmake/${package} CACHE PATH "" FORCE)
endforeach()
find_package(SDL2 CONFIG REQUIRED)
find_package(SDL2_image CONFIG REQUIRED)
find_package(SDL2_ttf CONFIG REQUIRED)
find_package(SDL2_mixer CONFIG REQUIRED)
pkg_check_modules(WASM_LIBS REQUIRED sqlite3 libqrencode)
add_library(quillaby_web_libraries INTERFACE)
target_include_directories(quillaby_web_libraries SYSTEM INTERFACE ${WASM_LIBS_STATIC_INCLUDE_DIRS})
target_link_directories(quillaby_web_libraries INTERFACE ${WASM_LIBS_STATIC_LIBRARY_DIRS})
target_link_libraries(quillaby_web_libraries INTERFACE SDL2_image::SDL2_image-static SDL2_ttf::SDL2_ttf-static
    SDL2_mixer::SDL2_mixer-static SDL2::SDL2-static ${WASM_LIBS_STATIC_LIBRARIES})
find_package(nlohmann_json REQUIRED)
find_package(pugixml REQUIRED)
find_package(CLI11 REQUIRED)
find_package(Threads REQUIRED)   # emscripten's stubs: the web build runs on one thread

# Everything the game compiles: exceptions on (the settings, the command line and the replay reader
# throw and catch); the play the same on every processor.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# The link of the game for the page (src/CMakeLists.txt applies it to the executable).
set(QUILLABY_WEB_LINK_OPTIONS
    -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 -sASYNCIFY_IMPORTS=qyNextTurn
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sMAXIMUM_MEMORY=268435456
    -sTOTAL_STACK=1048576
    -sINVOKE_RUN=0 -sEXIT_RUNTIME=0 -sFORCE_FILESYSTEM=1 -lidbfs.js
    -sEXPORTED_FUNCTIONS=_main,_malloc,_free
    -sEXPORTED_RUNTIME_METHODS=ccall,FS,IDBFS,addRunDependency,removeRunDependency,UTF8ToString,stringToUTF8,lengthBytesUTF8
    -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=2
    -sENVIRONMENT=web
    --js-library ${CMAKE_SOURCE_DIR}/src/platform/web/library.js)

# web/ in the build folder (build/wasm/web for the web preset): the page, the hashed script and
# module, one package per density and one shared.
function(quillaby_web_package)
    find_program(QUILLABY_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
    set(web_dir ${CMAKE_BINARY_DIR}/web)
    set(stamp ${CMAKE_BINARY_DIR}/web-package.stamp)
    file(GLOB page_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/web/*.html
        ${CMAKE_SOURCE_DIR}/src/platform/web/*.js ${CMAKE_SOURCE_DIR}/src/platform/web/*.webmanifest
        ${CMAKE_SOURCE_DIR}/src/platform/web/*.json)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${QUILLABY_PYTHON} ${CMAKE_SOURCE_DIR}/tools/web_package.py
                --game $<TARGET_FILE:quillaby> --assets ${QUILLABY_ASSET_DIR}
                --page ${CMAKE_SOURCE_DIR}/src/platform/web --packager ${EMSCRIPTEN_ROOT_PATH}/tools/file_packager.py
                --out ${web_dir}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS quillaby quillaby_assets ${CMAKE_SOURCE_DIR}/tools/web_package.py ${page_sources}
        COMMENT "Packaging the page into ${web_dir}"
        VERBATIM)
    add_custom_target(quillaby_web ALL DEPENDS ${stamp})
endfunction()
