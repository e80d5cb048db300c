# SPDX-License-Identifier: MIT
# Debian package: the self-contained installation under /opt/kxshell, a desktop entry,
# and the SDK's CMake package.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kxshell.desktop DESTINATION share/applications)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kxshell")
set(CPACK_PACKAGE_VENDOR "kxshell developers")
set(CPACK_PACKAGE_CONTACT "kxshell developers <kxshell@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Qt Widgets application shell for operator stations")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/opt/kxshell")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "x11")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# kxforms designer starts Qt Designer.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qttools5-dev-tools")
# Loaded at run time, so invisible to the library scan: the user store's SQLite driver.
# The on-screen keyboard is only recommended.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5sql5-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "onboard")
# The desktop entry lives inside the installation; the maintainer scripts link it into
# the system menu and take it out again.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/postinst;${PROJECT_SOURCE_DIR}/packaging/prerm")
include(CPack)
