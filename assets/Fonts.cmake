# fonts/: the game's two typefaces, copied from their Debian packages with their licences.
#   Marker  - Comic Neue Bold (fonts-comic-neue), the hand-lettered face of labels and buttons
#   Digital - DSEG7 Classic Bold (fonts-dseg), the seven-segment face of the play's timer

set(font_output_dir ${QUILLABY_ASSET_DIR}/fonts)
foreach(font
        "Marker|/usr/share/fonts/opentype/comic-neue/ComicNeue-Bold.otf|fonts-comic-neue"
        "Digital|/usr/share/fonts/truetype/dseg/DSEG7Classic-Bold.ttf|fonts-dseg")
    string(REPLACE "|" ";" font "${font}")
    list(GET font 0 name)
    list(GET font 1 source)
    list(GET font 2 package)
    set(licence /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${source} OR NOT EXISTS ${licence})
        message(FATAL_ERROR "font ${name}: ${source} or ${licence} is missing: run scripts/setup (package ${package})")
    endif()
    get_filename_component(extension ${source} LAST_EXT)
    set(output ${font_output_dir}/${name}${extension})
    set(licence_output ${font_output_dir}/${name}-LICENSE.txt)
    add_custom_command(OUTPUT ${output} ${licence_output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${font_output_dir}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}
        COMMAND ${CMAKE_COMMAND} -E copy ${licence} ${licence_output}
        DEPENDS ${source} ${licence}
        COMMENT "Copying font ${name} from ${package}" VERBATIM)
    list(APPEND extra_asset_files ${output} ${licence_output})
endforeach()
