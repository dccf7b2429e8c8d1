# Build rules that turn the sources in assets/ into the files the game ships.
# Every output lands under ${QUILLABY_ASSET_DIR}; each rule reruns only when its source changes.

set(QUILLABY_ASSET_DIR ${CMAKE_BINARY_DIR}/assets)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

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
        foreach(pair "160;1" "240;1.5" "320;2")
            list(GET pair 0 dpi)
            list(GET pair 1 zoom)
            set(png ${QUILLABY_ASSET_DIR}/images/${stem}${dpi}${suffix}.png)
            get_filename_component(png_dir ${png} DIRECTORY)
            add_custom_command(OUTPUT ${png}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${png_dir}
                COMMAND ${RSVG_CONVERT} -z ${zoom} -o ${png} ${svg}
                DEPENDS ${svg}
                COMMENT "Rendering ${rel} at ${dpi} dpi" VERBATIM)
            list(APPEND outputs ${png})
        endforeach()
    endforeach()
    set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
