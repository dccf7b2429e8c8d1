# images/level<L>/...: the pictures of the level pieces (ledges, wedges, spinners, bars, seesaws,
# bases) and level 1's instructions, drawn by tools/piece_art.py from the pieces' own geometry as
# SVG and rendered at 160, 240 and 320 dpi. The script rewrites only the SVGs whose text changes, so
# a change to one piece renders only that piece again.

set(QUILLABY_PYTHON /usr/bin/python3)
if(NOT EXISTS ${QUILLABY_PYTHON})
    message(FATAL_ERROR "${QUILLABY_PYTHON} is missing: run scripts/setup")
endif()
set(piece_art_script ${CMAKE_SOURCE_DIR}/tools/piece_art.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${piece_art_script})
execute_process(COMMAND ${QUILLABY_PYTHON} ${piece_art_script} --list
    OUTPUT_VARIABLE piece_pictures RESULT_VARIABLE piece_art_result OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT piece_art_result EQUAL 0)
    message(FATAL_ERROR "tools/piece_art.py --list failed")
endif()
string(REPLACE "\n" ";" piece_pictures "${piece_pictures}")

set(piece_svg_dir ${CMAKE_BINARY_DIR}/piece-art)
set(piece_svgs)
foreach(name IN LISTS piece_pictures)
    list(APPEND piece_svgs ${piece_svg_dir}/${name}.svg)
endforeach()
add_custom_command(OUTPUT ${piece_svgs}
    COMMAND ${QUILLABY_PYTHON} ${piece_art_script} ${piece_svg_dir}
    DEPENDS ${piece_art_script}
    COMMENT "Drawing the level pieces" VERBATIM)

foreach(name IN LISTS piece_pictures)
    set(svg ${piece_svg_dir}/${name}.svg)
    foreach(pair "160;1" "240;1.5" "320;2")
        list(GET pair 0 dpi)
        list(GET pair 1 zoom)
        set(png ${QUILLABY_ASSET_DIR}/images/${name}${dpi}.png)
        get_filename_component(png_dir ${png} DIRECTORY)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${png_dir}
            COMMAND ${RSVG_CONVERT} -z ${zoom} -o ${png} ${svg}
            DEPENDS ${svg}
            COMMENT "Rendering ${name} at ${dpi} dpi" VERBATIM)
        list(APPEND extra_asset_files ${png})
    endforeach()
endforeach()
