# Sound/<name>.mp3: the two music loops from ABC tunes and the thirteen effects from sox recipes.
# Each file is remade only when its source or its tool script changes.

foreach(tool abc2midi mftext fluidsynth sox soxi lame)
    find_program(QUILLABY_TOOL_${tool} ${tool})
    if(NOT QUILLABY_TOOL_${tool})
        message(FATAL_ERROR "'${tool}' is missing: run scripts/setup")
    endif()
endforeach()
set(QUILLABY_SOUNDFONT /usr/share/sounds/sf2/FluidR3_GM.sf2 CACHE FILEPATH "General MIDI sound font for the music")
if(NOT EXISTS ${QUILLABY_SOUNDFONT})
    message(FATAL_ERROR "sound font ${QUILLABY_SOUNDFONT} is missing: run scripts/setup")
endif()

set(sound_source_dir ${CMAKE_CURRENT_SOURCE_DIR}/sound)
set(sound_output_dir ${QUILLABY_ASSET_DIR}/Sound)

foreach(tune menuMusic gameMusic)
    set(output ${sound_output_dir}/${tune}.mp3)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E env QUILLABY_SOUNDFONT=${QUILLABY_SOUNDFONT}
                ${QUILLABY_BASH} ${CMAKE_SOURCE_DIR}/tools/make_music.sh ${sound_source_dir}/${tune}.abc ${output}
        DEPENDS ${sound_source_dir}/${tune}.abc ${CMAKE_SOURCE_DIR}/tools/make_music.sh ${QUILLABY_SOUNDFONT}
        COMMENT "Rendering music Sound/${tune}.mp3" VERBATIM)
    list(APPEND extra_asset_files ${output})
endforeach()

foreach(effect buttonpress crack1 crack2 crack3 drop1 drop2 explode1
               seesaw1 seesaw2 seesaw3 spinner1 success fail)
    set(output ${sound_output_dir}/${effect}.mp3)
    add_custom_command(OUTPUT ${output}
        COMMAND ${QUILLABY_BASH} ${CMAKE_SOURCE_DIR}/tools/make_effect.sh ${sound_source_dir}/${effect}.sh ${output}
        DEPENDS ${sound_source_dir}/${effect}.sh ${CMAKE_SOURCE_DIR}/tools/make_effect.sh
        COMMENT "Making sound effect Sound/${effect}.mp3" VERBATIM)
    list(APPEND extra_asset_files ${output})
endforeach()
