# Build rules that turn the sources in assets/ into the files the game ships.
# Every output lands under ${QUILLABY_ASSET_DIR}; each rule reruns only when its source changes.

set(QUILLABY_ASSET_DIR ${CMAKE_BINARY_DIR}/assets)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(QUILLABY_BASH bash REQUIRED)

# The rendered pictures and the film are kept by content in one folder that every build tree of a
# checkout shares (tools/asset_cache.sh), so that the release, asan, tsan and web trees render each
# once between them. "none" renders in every tree. A file unused for 30 days goes at a configure.
set(default_cache ${CMAKE_BINARY_DIR}/asset-cache)
get_filename_component(binary_parent ${CMAKE_BINARY_DIR} DIRECTORY)
if(binary_parent STREQUAL "${CMAKE_SOURCE_DIR}/build")
    set(default_cache ${CMAKE_SOURCE_DIR}/build/asset-cache)
endif()
set(QUILLABY_ASSET_CACHE ${default_cache} CACHE STRING
    "Folder of rendered assets shared by the build trees, or none")
if(NOT QUILLABY_ASSET_CACHE STREQUAL "none")
    file(MAKE_DIRECTORY ${QUILLABY_ASSET_CACHE})
    execute_process(COMMAND find ${QUILLABY_ASSET_CACHE} -type f -mtime +30 -delete ERROR_QUIET)
endif()
set(QUILLABY_ASSET_CACHE_SCRIPT ${QUILLABY_BASH} ${CMAKE_SOURCE_DIR}/tools/asset_cache.sh ${QUILLABY_ASSET_CACHE})

# quillaby_tool_versions(OUT_VAR package...): the installed versions of the Debian packages named
# ("librsvg2-bin=2.54.7 ..."), the part of a cached asset's recipe that says what made it; where
# dpkg cannot say, the packages' names and this machine's name, so nothing is shared by mistake.
function(quillaby_tool_versions out_var)
    execute_process(COMMAND dpkg-query -W "-f=\${Package}=\${Version} " ${ARGN}
        OUTPUT_VARIABLE versions RESULT_VARIABLE result ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0 OR versions STREQUAL "")
        cmake_host_system_information(RESULT host QUERY HOSTNAME)
        string(JOIN " " versions ${ARGN} "on ${host}, versions unknown")
    endif()
    set(${out_var} "${versions}" PARENT_SCOPE)
endfunction()
# What a picture's rendering depends on besides its SVG: rsvg and the fonts its text is set in.
quillaby_tool_versions(QUILLABY_RSVG_RECIPE librsvg2-bin librsvg2-2 fonts-comic-neue fonts-dseg fonts-dejavu-core)

# quillaby_render_svg(OUT_VAR SVG STEM SUFFIX)
# Renders SVG at 160, 240 and 320 dpi (zoom 1, 1.5, 2) as images/<STEM><dpi><SUFFIX>.png.
function(quillaby_render_svg out_var svg stem suffix)
    set(outputs)
    foreach(pair "160;1" "240;1.5" "320;2")
        list(GET pair 0 dpi)
        list(GET pair 1 zoom)
        set(png ${QUILLABY_ASSET_DIR}/images/${stem}${dpi}${suffix}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${QUILLABY_ASSET_CACHE_SCRIPT} ${png} "${QUILLABY_RSVG_RECIPE} -z ${zoom}" ${svg}
                    -- ${RSVG_CONVERT} -z ${zoom} -o ${png} ${svg}
            DEPENDS ${svg} ${CMAKE_SOURCE_DIR}/tools/asset_cache.sh
            COMMENT "Rendering ${stem}${suffix} at ${dpi} dpi" VERBATIM)
        list(APPEND outputs ${png})
    endforeach()
    set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

# quillaby_svg_pictures(OUT_VAR SOURCE_ROOT)
# Every SVG under SOURCE_ROOT becomes three PNGs at 160, 240 and 320 dpi (zoom 1, 1.5, 2), named
# images/<path><dpi>.png; a name ending in "_down" keeps that suffix after the dpi, as the pressed
# look of a button: buttons/playButton_down.svg -> images/buttons/playButton160_down.png.
function(quillaby_svg_pictures out_var source_root)
    file(GLOB_RECURSE svgs CONFIGURE_DEPENDS ${source_root}/*.svg)
    set(outputs)
    foreach(svg IN LISTS svgs)
        file(RELATIVE_PATH rel ${source_root} ${svg})
        string(REGEX REPLACE "\\.svg$" "" stem ${rel})
        set(suffix "")
        if(stem MATCHES "^(.*)_down$")
            set(stem ${CMAKE_MATCH_1})
            set(suffix "_down")
        endif()
        quillaby_render_svg(pngs ${svg} ${stem} "${suffix}")
        list(APPEND outputs ${pngs})
    endforeach()
    set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

# quillaby_generated_pictures(OUT_VAR SCRIPT SVG_DIR COMMENT [DEPENDS file...])
# SCRIPT is a picture generator: `SCRIPT --list` prints the pictures' names, one a line
# ("level1/Ledge1"), and `SCRIPT DIR` writes DIR/<name>.svg, touching only the files whose text
# changes, so only a changed picture renders again. Each picture becomes images/<name><dpi>.png at
# 160, 240 and 320 dpi. The list is read when CMake configures and read again when SCRIPT or one of
# the DEPENDS files changes.
set(QUILLABY_PYTHON /usr/bin/python3)
if(NOT EXISTS ${QUILLABY_PYTHON})
    message(FATAL_ERROR "${QUILLABY_PYTHON} is missing: run scripts/setup")
endif()
function(quillaby_generated_pictures out_var script svg_dir comment)
    cmake_parse_arguments(PARSE_ARGV 4 arg "" "" "DEPENDS")
    get_filename_component(script_name ${script} NAME)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script} ${arg_DEPENDS})
    execute_process(COMMAND ${QUILLABY_PYTHON} ${script} --list
        OUTPUT_VARIABLE names RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "tools/${script_name} --list failed")
    endif()
    string(REPLACE "\n" ";" names "${names}")

    set(svgs)
    foreach(name IN LISTS names)
        list(APPEND svgs ${svg_dir}/${name}.svg)
    endforeach()
    add_custom_command(OUTPUT ${svgs}
        COMMAND ${QUILLABY_PYTHON} ${script} ${svg_dir}
        DEPENDS ${script} ${arg_DEPENDS}
        COMMENT "${comment}" VERBATIM)

    set(outputs)
    foreach(name IN LISTS names)
        quillaby_render_svg(pngs ${svg_dir}/${name}.svg ${name} "")
        list(APPEND outputs ${pngs})
    endforeach()
    set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
