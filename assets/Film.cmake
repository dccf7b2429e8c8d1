# html/pimbo2_1.mp4: the campaign film, made by tools/make_film.sh from the storyboard, the SVG
# scenes and the tune in film/. Remade only when one of them or the script changes.

# The music's tools and sound font, as Sound.cmake finds them (the modules load in name order).
set(QUILLABY_SOUNDFONT /usr/share/sounds/sf2/FluidR3_GM.sf2 CACHE FILEPATH "General MIDI sound font for the music")
foreach(tool rsvg-convert abc2midi fluidsynth sox soxi ffmpeg)
    find_program(QUILLABY_FILM_TOOL_${tool} ${tool})
    if(NOT QUILLABY_FILM_TOOL_${tool})
        message(FATAL_ERROR "'${tool}' is missing: run scripts/setup")
    endif()
endforeach()

file(GLOB film_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/film/*)
set(film_output ${QUILLABY_ASSET_DIR}/html/pimbo2_1.mp4)
# Kept by content for the other build trees: its recipe names every tool's version and the font.
quillaby_tool_versions(film_tools abcmidi fluidsynth fluid-soundfont-gm sox ffmpeg)
add_custom_command(OUTPUT ${film_output}
    COMMAND ${QUILLABY_ASSET_CACHE_SCRIPT} ${film_output} "${QUILLABY_RSVG_RECIPE} ${film_tools} ${QUILLABY_SOUNDFONT}"
            ${film_sources} ${CMAKE_SOURCE_DIR}/tools/make_film.sh
            -- ${CMAKE_COMMAND} -E env QUILLABY_SOUNDFONT=${QUILLABY_SOUNDFONT}
            ${QUILLABY_BASH} ${CMAKE_SOURCE_DIR}/tools/make_film.sh ${CMAKE_CURRENT_SOURCE_DIR}/film ${film_output}
    DEPENDS ${film_sources} ${CMAKE_SOURCE_DIR}/tools/make_film.sh ${CMAKE_SOURCE_DIR}/tools/asset_cache.sh
            ${QUILLABY_SOUNDFONT}
    COMMENT "Making the campaign film html/pimbo2_1.mp4" VERBATIM)
list(APPEND extra_asset_files ${film_output})
