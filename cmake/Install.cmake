# What `cmake --install` puts where, and the Debian package CPack makes of it: the game in games/,
# its assets in share/quillaby/assets (where an installed binary looks for them: share/ beside
# the program's folder), the desktop entry, the icon at each size of the hicolor theme, the
# AppStream metainfo, the manual page, the copyright file and the changelog. The two fonts are
# links to the files of their Debian packages, which the package depends on.
include(GNUInstallDirs)

set(QUILLABY_APP_ID com.corvyn.Quillaby)
install(TARGETS quillaby RUNTIME DESTINATION games)
install(DIRECTORY ${QUILLABY_ASSET_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quillaby/assets
    PATTERN CMakeFiles EXCLUDE
    PATTERN cmake_install.cmake EXCLUDE
    PATTERN server EXCLUDE
    PATTERN fonts EXCLUDE)
install(CODE [[
    set(fonts "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/quillaby/assets/fonts")
    # Relative under /usr, as Debian wants links inside one top folder; elsewhere (a test prefix)
    # the links lead to the system's files.
    set(system /usr/share/fonts)
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        set(system ../../../fonts)
    endif()
    file(MAKE_DIRECTORY "${fonts}")
    file(CREATE_LINK ${system}/opentype/comic-neue/ComicNeue-Bold.otf "${fonts}/Marker.otf" SYMBOLIC)
    file(CREATE_LINK ${system}/truetype/dseg/DSEG7Classic-Bold.ttf "${fonts}/Digital.ttf" SYMBOLIC)
]])

# Debian wants its manual page and changelog compressed with gzip -9n (no name, no time stamp).
find_program(QUILLABY_GZIP gzip REQUIRED)
set(quillaby_package_docs ${CMAKE_BINARY_DIR}/package-docs)
foreach(doc "desktop/man/quillaby.6|quillaby.6.gz" "desktop/changelog|changelog.gz")
    string(REPLACE "|" ";" doc "${doc}")
    list(GET doc 0 source)
    list(GET doc 1 output)
    add_custom_command(OUTPUT ${quillaby_package_docs}/${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${quillaby_package_docs}
        COMMAND ${QUILLABY_GZIP} -9nc ${CMAKE_SOURCE_DIR}/${source} > ${quillaby_package_docs}/${output}
        DEPENDS ${CMAKE_SOURCE_DIR}/${source}
        COMMENT "Compressing ${source}" VERBATIM)
    list(APPEND quillaby_package_doc_files ${quillaby_package_docs}/${output})
endforeach()
add_custom_target(quillaby_package_docs ALL DEPENDS ${quillaby_package_doc_files})
install(FILES ${quillaby_package_docs}/quillaby.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${quillaby_package_docs}/changelog.gz ${CMAKE_SOURCE_DIR}/desktop/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillaby)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/${QUILLABY_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/${QUILLABY_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS QUILLABY_ICON_SIZES)
    install(FILES ${QUILLABY_ASSET_DIR}/icons/quillaby${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME quillaby.png)
endforeach()
install(FILES ${QUILLABY_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillaby)
set(CPACK_PACKAGE_VENDOR Corvyn)
set(CPACK_PACKAGE_CONTACT "Corvyn <games@corvyn.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "physics puzzle game: guide a nut into its hole")
set(CPACK_PACKAGE_DESCRIPTION "Quillaby drops a nut into a tall level. Press a hole and a finger
comes out of it; hold and drag, and the finger pushes the nut past spinners,
seesaws and ledges until it lands in its goal. Three levels, three kinds of nut
(one cracks, one explodes), the campaign film and a score board. The window
scales to any size; the menus work with the keyboard too.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quillaby)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time (after the first frame; libmpv with the film), so dpkg-shlibdeps cannot see
# them; the fonts are links to their files.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-mixer-2.0-0, libcurl4, libmpv2, fonts-comic-neue, fonts-dseg")
# Stripped programs, their debug symbols in a quillaby-dbgsym package beside it: the DEB
# generator splits and strips them itself (CPACK_STRIP_FILES would strip the symbols first).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
include(CPack)
