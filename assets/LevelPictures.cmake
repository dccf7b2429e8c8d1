# images/LevelOne, LevelTwo, LevelThree: the level select's picture of each level, drawn by
# tools/level_art.py from the same layouts as the pieces' pictures, so each shows its level as the
# game builds it (the screen tests check them against `quillaby --dump-level`).

quillaby_generated_pictures(level_pngs ${CMAKE_SOURCE_DIR}/tools/level_art.py ${CMAKE_BINARY_DIR}/level-art
    "Drawing the level select's pictures" DEPENDS ${CMAKE_SOURCE_DIR}/tools/piece_art.py ${CMAKE_SOURCE_DIR}/tools/svgart.py)
list(APPEND extra_asset_files ${level_pngs})
