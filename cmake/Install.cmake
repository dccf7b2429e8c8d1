# What `cmake --install` puts where, and the Debian package CPack makes of it: the game in bin/,
# its assets in share/quillaby/assets (where an installed binary looks for them), the desktop
# entry, the icon at each size of the hicolor theme and the AppStream metainfo.
include(GNUInstallDirs)

set(QUILLABY_APP_ID com.corvyn.Quillaby)
install(TARGETS quillaby RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${QUILLABY_ASSET_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quillaby/assets
    PATTERN CMakeFiles EXCLUDE
    PATTERN cmake_install.cmake EXCLUDE
    PATTERN server EXCLUDE)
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
set(CPACK_PACKAGE_INSTALL_DIRECTORY quillaby)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time (after the first frame; libmpv with the film), so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-mixer-2.0-0, libcurl4, libmpv2")
include(CPack)
