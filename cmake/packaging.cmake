# SPDX-License-Identifier: MIT
# Debian packages, one per install component:
#   kxshell       (runtime) the shell, its tools and the crash box under /opt/kxshell;
#                 creates the group kxshell and the station's state directories
#   kxshell-dev   (dev)     the plug-in SDK: headers and the CMake package
#   kxshell-demo  (demo)    the demo product, its menu entry and icon
# and a -dbgsym package beside each one holding the debug information of its stripped
# binaries, found by build id under /usr/lib/debug/.build-id.
#
# What only the packages install (rules marked EXCLUDE_FROM_ALL, so that a plain
# `cmake --install` still lays out a self-contained, writable installation that keeps
# everything beside the executable): the station's log configuration in /etc, the
# demo's description ui/kxshell.json naming the state directory, the menu entry, the
# icon, the Debian documents and lintian overrides.
set(KX_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KX_PACKAGE_BUILD_DIR ${CMAKE_BINARY_DIR}/packaging)
set(KX_STATE_DIR /var/lib/kxshell)
file(MAKE_DIRECTORY ${KX_PACKAGE_BUILD_DIR})

# The station's description: the demo's own with "state_dir" added. Named after the
# executable, it takes precedence over ui/app.json.
set(KX_DEMO_DESCRIPTION ${PROJECT_SOURCE_DIR}/examples/demo/ui/app.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KX_DEMO_DESCRIPTION})
file(READ ${KX_DEMO_DESCRIPTION} KX_DESCRIPTION_TEXT)
string(JSON KX_DESCRIPTION_TEXT SET "${KX_DESCRIPTION_TEXT}" state_dir "\"${KX_STATE_DIR}\"")
# The installed station asks the accounts service for its accounts.
string(JSON KX_USERS_TYPE ERROR_VARIABLE KX_USERS_MISSING TYPE "${KX_DESCRIPTION_TEXT}" users)
if(KX_USERS_MISSING)
    string(JSON KX_DESCRIPTION_TEXT SET "${KX_DESCRIPTION_TEXT}" users "{}")
endif()
string(JSON KX_DESCRIPTION_TEXT SET "${KX_DESCRIPTION_TEXT}" users store "\"service\"")
file(WRITE ${KX_PACKAGE_BUILD_DIR}/kxshell.json "${KX_DESCRIPTION_TEXT}\n")
install(FILES ${KX_PACKAGE_BUILD_DIR}/kxshell.json DESTINATION ${KX_INSTALL_BINDIR}/ui
    COMPONENT demo EXCLUDE_FROM_ALL)

# The station's log configuration is a configuration file of the system; the link
# beside the executable makes it the shell's own.
install(FILES ${KX_PACKAGE_DIR}/kxshell_log4cplus.properties DESTINATION /etc/kxshell
    COMPONENT runtime EXCLUDE_FROM_ALL)
file(CREATE_LINK /etc/kxshell/kxshell_log4cplus.properties
    ${KX_PACKAGE_BUILD_DIR}/kxshell_log4cplus.properties SYMBOLIC)
install(FILES ${KX_PACKAGE_BUILD_DIR}/kxshell_log4cplus.properties DESTINATION ${KX_INSTALL_BINDIR}
    COMPONENT runtime EXCLUDE_FROM_ALL)

# The accounts service's units: the socket starts the service at the first connection.
install(FILES ${KX_PACKAGE_DIR}/kxaccountsd.socket ${KX_PACKAGE_DIR}/kxaccountsd.service
    DESTINATION /lib/systemd/system COMPONENT runtime EXCLUDE_FROM_ALL)

install(FILES ${KX_PACKAGE_DIR}/kxshell.desktop DESTINATION /usr/share/applications
    RENAME kxshell-demo.desktop COMPONENT demo EXCLUDE_FROM_ALL)
install(FILES ${KX_PACKAGE_DIR}/kxshell.svg DESTINATION /usr/share/icons/hicolor/scalable/apps
    COMPONENT demo EXCLUDE_FROM_ALL)

# Debian documents of every package: the copyright, the changelog compressed as policy
# wants it, and the lintian overrides with the reason for each.
find_program(KX_GZIP gzip)
execute_process(COMMAND ${KX_GZIP} -9n -c ${KX_PACKAGE_DIR}/changelog
    OUTPUT_FILE ${KX_PACKAGE_BUILD_DIR}/changelog.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KX_PACKAGE_DIR}/changelog)
foreach(component runtime dev demo)
    if(component STREQUAL "runtime")
        set(package kxshell)
    else()
        set(package kxshell-${component})
    endif()
    install(FILES ${KX_PACKAGE_DIR}/copyright ${KX_PACKAGE_BUILD_DIR}/changelog.gz
        DESTINATION /usr/share/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
    install(FILES ${KX_PACKAGE_DIR}/lintian-overrides/${package} DESTINATION /usr/share/lintian/overrides
        COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kxshell")
set(CPACK_PACKAGE_VENDOR "kxshell developers")
set(CPACK_PACKAGE_CONTACT "kxshell developers <kxshell@example.org>")
# No package-wide summary: the first line of each package's description is its synopsis.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The files under /etc and /usr go to their absolute places inside the package, which
# needs DESTDIR; with it the prefix is CPACK_INSTALL_PREFIX.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/opt/kxshell")
set(CPACK_PACKAGING_INSTALL_PREFIX "/opt/kxshell")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev demo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "x11")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Binaries stripped; their debug information in kxshell-dbgsym and kxshell-demo-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "kxshell")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Qt Widgets application shell for operator stations
One executable builds its user interface from Qt Designer forms named in a
JSON description and hands every interaction to a product's main module.
With the account tool, the controller tool and the crash box. The station's
operators are the members of the group kxshell.")
# kxforms designer starts Qt Designer; a shared account store needs the PostgreSQL driver.
# The package names follow the Qt major version of the build.
if(KX_QT_MAJOR STREQUAL "6")
    set(KX_DEB_DESIGNER designer-qt6)
    set(KX_DEB_QT_SQL libqt6sql6)
    set(KX_DEB_QT_DEV "qt6-base-dev, qt6-5compat-dev")
else()
    set(KX_DEB_DESIGNER qttools5-dev-tools)
    set(KX_DEB_QT_SQL libqt5sql5)
    set(KX_DEB_QT_DEV "qtbase5-dev")
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "${KX_DEB_DESIGNER}, ${KX_DEB_QT_SQL}-psql")
# Loaded at run time, so invisible to the library scan: the user store's SQLite driver.
# addgroup makes the operators' group. The on-screen keyboard is only recommended.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${KX_DEB_QT_SQL}-sqlite, adduser")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "onboard")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    "${KX_PACKAGE_DIR}/postinst;${KX_PACKAGE_DIR}/prerm;${KX_PACKAGE_DIR}/postrm;${KX_PACKAGE_DIR}/conffiles")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME "kxshell-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE "all")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${KX_DEB_QT_DEV}")
set(CPACK_DEBIAN_DEV_DESCRIPTION "plug-in SDK of the kxshell operator station shell
The headers a main module is built against and the CMake package:
find_package(KxShell) with CMAKE_PREFIX_PATH=/opt/kxshell.")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME "kxshell-demo")
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "kxshell (= ${PROJECT_VERSION})")
# The demo speaks Chinese in a Chinese session; without CJK fonts its labels are boxes.
set(CPACK_DEBIAN_DEMO_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_DEMO_DESCRIPTION "demo product of the kxshell operator station shell
Forms, main module and translation of a demo station, with its menu entry.
The station keeps its state in /var/lib/kxshell.")
include(CPack)
