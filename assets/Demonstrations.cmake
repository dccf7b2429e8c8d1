# demos/: the demonstration of each level and nut type, the level select's to watch: the recorded
# play that finishes it (tests/replays/, made anew with the play by tools/make_plays.sh).

set(demo_output_dir ${QUILLABY_ASSET_DIR}/demos)
foreach(level 1 2 3)
    foreach(nut 1 2 3)
        set(source ${PROJECT_SOURCE_DIR}/tests/replays/level${level}-nut${nut}.replay)
        set(output ${demo_output_dir}/level${level}-nut${nut}.replay)
        add_custom_command(OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${demo_output_dir}
            COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}
            DEPENDS ${source}
            COMMENT "Copying the demonstration of level ${level} with nut type ${nut}" VERBATIM)
        list(APPEND extra_asset_files ${output})
    endforeach()
endforeach()
