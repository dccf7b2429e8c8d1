# icons/: the game's icon at the sizes desktops look for, from one SVG. The window shows
# quillaby128.png; the install puts each size in the hicolor theme, with the SVG as the scalable one.
# 180 and 192 are for phones (the touch icon, the web app manifest's home screen icon beside 512):
# the web build ships the folder as it is.

set(icon_svg ${CMAKE_CURRENT_SOURCE_DIR}/icon/quillaby.svg)
set(QUILLABY_ICON_SIZES 16 24 32 48 64 128 256 512)
set(QUILLABY_ICON_SVG ${icon_svg} PARENT_SCOPE)
set(QUILLABY_ICON_SIZES ${QUILLABY_ICON_SIZES} PARENT_SCOPE)
foreach(size IN LISTS QUILLABY_ICON_SIZES ITEMS 180 192)
    set(png ${QUILLABY_ASSET_DIR}/icons/quillaby${size}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${QUILLABY_ASSET_CACHE_SCRIPT} ${png} "${QUILLABY_RSVG_RECIPE} -w ${size} -h ${size}" ${icon_svg}
                -- ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg}
        DEPENDS ${icon_svg} ${CMAKE_SOURCE_DIR}/tools/asset_cache.sh
        COMMENT "Rendering the icon at ${size}x${size}" VERBATIM)
    list(APPEND extra_asset_files ${png})
endforeach()


# The maskable icon of the web app manifest: a phone cuts its own shape from it, so it has the
# meadow to every edge and the nut within the middle four fifths (icon/quillabyMaskable.svg).
set(maskable_svg ${CMAKE_CURRENT_SOURCE_DIR}/icon/quillabyMaskable.svg)
foreach(size 192 512)
    set(png ${QUILLABY_ASSET_DIR}/icons/quillabyMaskable${size}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${QUILLABY_ASSET_CACHE_SCRIPT} ${png} "${QUILLABY_RSVG_RECIPE} -w ${size} -h ${size}" ${maskable_svg}
                -- ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${maskable_svg}
        DEPENDS ${maskable_svg} ${CMAKE_SOURCE_DIR}/tools/asset_cache.sh
        COMMENT "Rendering the maskable icon at ${size}x${size}" VERBATIM)
    list(APPEND extra_asset_files ${png})
endforeach()
