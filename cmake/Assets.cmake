# Build rules that turn the sources in assets/ into the files the game ships.
# Every output lands under ${QUILLABY_ASSET_DIR}; each rule reruns only when its source changes.

set(QUILLABY_ASSET_DIR ${CMAKE_BINARY_DIR}/assets)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

# quillaby_render_svg(OUT_VAR SVG STEM SUFFIX)
# Renders SVG at 160, 240 and 320 dpi (zoom 1, 1.5, 2) as images/<STEM><dpi><SUFFIX>.png.
function(quillaby_render_svg out_var svg stem suffix)
    set(outputs)
    foreach(pair "160;1" "240;1.5" "320;2")
        list(GET pair 0 dpi)
        list(GET pair 1 zoom)
        set(png ${QUILLABY_ASSET_DIR}/images/${stem}${dpi}${suffix}.png)
        get_filename_component(png_dir ${png} DIRECTORY)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${png_dir}
            COMMAND ${RSVG_CONVERT} -z ${zoom} -o ${png} ${svg}
            DEPENDS ${svg}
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
