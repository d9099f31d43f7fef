# `cmake --build build --target package` (make package): a Debian package of the installed tree, its
# library dependencies found by dpkg-shlibdeps from the binaries themselves.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pallisor-bridge)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Phone control deck for the desktop and remote for coding agents")
set(CPACK_PACKAGE_DESCRIPTION "Pallisor Bridge pairs with a phone through a QR code and talks to it over an \
encrypted WebSocket: the phone shows keys for the application in front and presses them, and approves or \
answers the tool calls of coding agents whose hooks the bridge installs.")
set(CPACK_PACKAGE_CONTACT "Pallisor Bridge developers <bridge@pallisor.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The executable loads the application library itself, so dpkg-shlibdeps sees that library's needs only
# when it is given the folder to look in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${PALLISOR_APP_LIBRARY_INSTALL_DIR})
# Loaded as plugins, which no binary names: the TLS backend comes with libqt6network6 (found above); the
# windows' platform plugins (X11 and offscreen, Wayland) come in packages of their own.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland")
# The pairing service is announced through the Avahi daemon, secrets kept by a Secret Service, keys sent
# to the desktop through XTest, and agents' sessions opened in a terminal.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon, gnome-keyring | kwalletmanager, x-terminal-emulator")
include(CPack)
