# SPDX-License-Identifier: MIT
# Installs the CMake package of the plug-in SDK beside the headers that host/ installs
# under include/kxshell, so that a main module finds them with find_package(KxShell).
include(CMakePackageConfigHelpers)

set(KX_SDK_QT_MIN 5.9)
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
