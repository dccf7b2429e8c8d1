# images/play/...: the pictures of the play itself (nuts with their crack stages and explosion, the
# broken pieces, holes and fingers, side columns, borders, goal), drawn by tools/play_art.py from the
# bodies' own geometry as SVG and rendered at 160, 240 and 320 dpi. The script rewrites only the
# SVGs whose text changes.

quillaby_generated_pictures(play_pngs ${CMAKE_SOURCE_DIR}/tools/play_art.py ${CMAKE_BINARY_DIR}/play-art
    "Drawing the play's pictures" DEPENDS ${CMAKE_SOURCE_DIR}/tools/svgart.py)
list(APPEND extra_asset_files ${play_pngs})
