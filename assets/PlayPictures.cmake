# images/play/...: the pictures of the play itself (nuts with their crack stages and explosion, the
# broken pieces, holes and fingers, side columns, borders, goal), drawn by tools/play_art.py from the
# bodies' own geometry as SVG and rendered at 160, 240 and 320 dpi. The script rewrites only the
# SVGs whose text changes.

set(play_art_python /usr/bin/python3)
if(NOT EXISTS ${play_art_python})
    message(FATAL_ERROR "${play_art_python} is missing: run scripts/setup")
endif()
set(play_art_script ${CMAKE_SOURCE_DIR}/tools/play_art.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${play_art_script})
execute_process(COMMAND ${play_art_python} ${play_art_script} --list
    OUTPUT_VARIABLE play_pictures RESULT_VARIABLE play_art_result OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT play_art_result EQUAL 0)
    message(FATAL_ERROR "tools/play_art.py --list failed")
endif()
string(REPLACE "\n" ";" play_pictures "${play_pictures}")

set(play_svg_dir ${CMAKE_BINARY_DIR}/play-art)
set(play_svgs)
foreach(name IN LISTS play_pictures)
    list(APPEND play_svgs ${play_svg_dir}/${name}.svg)
endforeach()
add_custom_command(OUTPUT ${play_svgs}
    COMMAND ${play_art_python} ${play_art_script} ${play_svg_dir}
    DEPENDS ${play_art_script}
    COMMENT "Drawing the play's pictures" VERBATIM)

foreach(name IN LISTS play_pictures)
    set(svg ${play_svg_dir}/${name}.svg)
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
