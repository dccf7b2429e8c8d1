# images/level<L>/...: the pictures of the level pieces (ledges, wedges, spinners, bars, seesaws,
# bases) and level 1's instructions, drawn by tools/piece_art.py from the pieces' own geometry as
# SVG and rendered at 160, 240 and 320 dpi. The script rewrites only the SVGs whose text changes, so
# a change to one piece renders only that piece again.

quillaby_generated_pictures(piece_pngs ${CMAKE_SOURCE_DIR}/tools/piece_art.py ${CMAKE_BINARY_DIR}/piece-art
    "Drawing the level pieces" DEPENDS ${CMAKE_SOURCE_DIR}/tools/svgart.py)
list(APPEND extra_asset_files ${piece_pngs})
