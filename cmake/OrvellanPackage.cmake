# The Debian package, made by CPack from what `cmake --install` puts in place:
#   cmake --build build --target package   ->   build/orvellan_<version>_amd64.deb
# The libraries it needs are found by dpkg-shlibdeps (package dpkg-dev) in the built binary, so
# its Depends line is the one the build really needs.
include_guard(GLOBAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvellan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Orvellan developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "graphical IRC client for Japanese-speaking users")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvellan keeps one connection to one IRC server and shows the conversation in
chat windows: one private window for server messages and private talk, and one
window for each channel joined. Japanese travels on the wire as ISO-2022-JP and
is typed inline through the desktop's input method (fcitx5 or IBus with Mozc).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Orvellan developers <orvellan@localhost>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Japanese text and emoji need fonts that have them; any others will do for the rest.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-noto-color-emoji")
include(CPack)
