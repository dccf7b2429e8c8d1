# html/pimbo2_1.mp4: the campaign film, made by tools/make_film.sh from the storyboard, the SVG
# scenes and the tune in film/. Remade only when one of them or the script changes.

# The music's tools and sound font, as Sound.cmake finds them (the modules load in name order).
find_program(QUILLABY_BASH bash REQUIRED)
set(QUILLABY_SOUNDFONT /usr/share/sounds/sf2/FluidR3_GM.sf2 CACHE FILEPATH "General MIDI sound font for the music")
foreach(tool rsvg-convert abc2midi fluidsynth sox soxi ffmpeg)
    find_program(QUILLABY_FILM_TOOL_${tool} ${tool})
    if(NOT QUILLABY_FILM_TOOL_${tool})
        message(FATAL_ERROR "'${tool}' is missing: run scripts/setup")
    endif()
endforeach()

file(GLOB film_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/film/*)
set(film_output ${QUILLABY_ASSET_DIR}/html/pimbo2_1.mp4)
add_custom_command(OUTPUT ${film_output}
    COMMAND ${CMAKE_COMMAND} -E env QUILLABY_SOUNDFONT=${QUILLABY_SOUNDFONT}
            ${QUILLABY_BASH} ${CMAKE_SOURCE_DIR}/tools/make_film.sh ${CMAKE_CURRENT_SOURCE_DIR}/film ${film_output}
    DEPENDS ${film_sources} ${CMAKE_SOURCE_DIR}/tools/make_film.sh ${QUILLABY_SOUNDFONT}
    COMMENT "Making the campaign film html/pimbo2_1.mp4" VERBATIM)
list(APPEND extra_asset_files ${film_output})
