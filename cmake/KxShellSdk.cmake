# SPDX-License-Identifier: MIT
# Installs the CMake package of the plug-in SDK beside the headers that host/ installs
# under include/kxshell, so that a main module finds them with find_package(KxShell).
include(CMakePackageConfigHelpers)

# The SDK names the Qt libraries of the shell's own Qt major version (KX_QT_SDK_LIBS).
set(KX_SDK_QT_COMPONENTS Core Gui Widgets ${KX_QT_EXTRA})
string(REPLACE ";" " " KX_SDK_QT_COMPONENTS "${KX_SDK_QT_COMPONENTS}")
set(KX_SDK_QT_TARGETS "${KX_QT_SDK_LIBS}")
set(KX_SDK_INCLUDE_DIR include/kxshell)
set(KX_SDK_CMAKE_DIR lib/cmake/KxShell)

configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/KxShellConfig.cmake.in
    ${CMAKE_BINARY_DIR}/cmake/KxShellConfig.cmake
    INSTALL_DESTINATION ${KX_SDK_CMAKE_DIR}
    PATH_VARS KX_SDK_INCLUDE_DIR)
write_basic_package_version_file(
    ${CMAKE_BINARY_DIR}/cmake/KxShellConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion
    ARCH_INDEPENDENT)
install(FILES
    ${CMAKE_BINARY_DIR}/cmake/KxShellConfig.cmake
    ${CMAKE_BINARY_DIR}/cmake/KxShellConfigVersion.cmake
    DESTINATION ${KX_SDK_CMAKE_DIR}
    COMPONENT dev)
