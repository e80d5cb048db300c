# SPDX-License-Identifier: MIT
# Build time: the Qt headers are compiled once per build tree and shared by every target
# of the shell's own code, and the compiler cache keeps working with them.
#
# Included once near the top of the tree (before any target is made), for the compiler
# launcher; kx_precompile_qt_headers() is called once at the end of the top-level
# CMakeLists.txt and walks every target made anywhere in the tree, so that a new
# library, tool or test gets the shared headers without its author doing anything.
#
# A target takes the shared headers when it links the shell's code (kxshell_base, through
# any of the folder libraries or kxshellcore) and builds with the tree's common flags
# (the tests too; <QtTest> itself is read as text). Left alone: targets with compile options of their own (warnings aside) or a symbol
# visibility of their own (the demo's main module, the loader's probe modules: they are
# built like third-party modules) and any target whose property KX_NO_PRECOMPILE is true.
# GCC refuses a precompiled header made with other options (-Winvalid-pch, an error
# with -Werror), so a target that would not match fails loudly rather than slowly.
#
# -DKX_PRECOMPILE=OFF builds without them (for instance, to see that each source
# includes what it uses: with the shared headers, a missing Qt include goes unnoticed).

option(KX_PRECOMPILE "Compile the Qt headers once per tree and share them between targets" ON)

# The compiler cache and precompiled headers: ccache hashes the precompiled header that a
# source uses, and it must neither refuse a header made a moment ago (mtime, ctime) nor
# the header's recorded definitions (pch_defines). __DATE__ and __TIME__ are used nowhere.
# With GCC, -fpch-preprocess (added per target below) lets the preprocessor mode of
# ccache see which precompiled header was used.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(KX_CCACHE_SLOPPINESS "pch_defines,time_macros,include_file_mtime,include_file_ctime")
    if(DEFINED ENV{CCACHE_SLOPPINESS} AND NOT "$ENV{CCACHE_SLOPPINESS}" STREQUAL "")
        string(PREPEND KX_CCACHE_SLOPPINESS "$ENV{CCACHE_SLOPPINESS},")
    endif()
    find_program(KX_ENV_PROGRAM env)
    if(KX_PRECOMPILE AND KX_ENV_PROGRAM)
        set(CMAKE_CXX_COMPILER_LAUNCHER
            "${KX_ENV_PROGRAM}" "CCACHE_SLOPPINESS=${KX_CCACHE_SLOPPINESS}" "${CCACHE_PROGRAM}")
    else()
        set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    endif()
endif()

# The Qt headers that the shell's sources use most; a header missing here is simply
# read as text, as without precompiled headers. Every one must be reachable through
# kxshell_base with Qt 5 and Qt 6 (QRegExp: Core5Compat under Qt 6).
set(KX_PRECOMPILED_QT_HEADERS
    <QtCore/QtCore>
    <QIcon> <QImage> <QKeyEvent> <QPainter> <QPixmap>
    <QAbstractButton> <QAction> <QApplication> <QCheckBox> <QComboBox> <QDateTimeEdit>
    <QDialog> <QDockWidget> <QDoubleSpinBox> <QGridLayout> <QGroupBox> <QLabel> <QLCDNumber>
    <QLineEdit> <QListWidget> <QMainWindow> <QMessageBox> <QPlainTextEdit> <QPushButton>
    <QRadioButton> <QSlider> <QSpinBox> <QStatusBar> <QTabWidget> <QTextEdit> <QToolButton>
    <QWidget>
    <QLocalServer> <QLocalSocket>
    <QSqlDatabase> <QSqlError> <QSqlQuery>
    <QRegExp>)

# kx_precompile_links_shell(<target> <out-var>): whether the target links the shell's
# code, directly or through the libraries it links.
function(kx_precompile_links_shell target out)
    set(${out} FALSE PARENT_SCOPE)
    set(pending ${target})
    set(seen "")
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        if(current STREQUAL "kxshell_base")
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
        if(NOT TARGET ${current})
            continue()
        endif()
        get_target_property(imported ${current} IMPORTED)
        if(imported)
            continue()
        endif()
        get_target_property(type ${current} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link ${links})
            # $<LINK_ONLY:x> and the like: the name inside.
            string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
            if(TARGET ${link})
                list(APPEND pending ${link})
            endif()
        endforeach()
    endwhile()
endfunction()

# kx_precompile_collect_targets(<dir> <out-var>): the targets made in dir and below.
function(kx_precompile_collect_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        kx_precompile_collect_targets(${sub} below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(kx_precompile_qt_headers)
    if(NOT KX_PRECOMPILE)
        return()
    endif()
    kx_precompile_collect_targets(${PROJECT_SOURCE_DIR} targets)

    # The owner of the precompiled headers: an empty library with the flags, include
    # directories and definitions that the shell's targets share.
    set(seed ${PROJECT_BINARY_DIR}/kx_precompile.cpp)
    if(NOT EXISTS ${seed})
        file(WRITE ${seed} "// The owner of the precompiled Qt headers has no code of its own.\n")
    endif()
    add_library(kx_precompiled_qt STATIC ${seed})
    target_link_libraries(kx_precompiled_qt PRIVATE kxshell_base)
    target_precompile_headers(kx_precompiled_qt PRIVATE ${KX_PRECOMPILED_QT_HEADERS})
    # No set with <QtTest>: Qt 6 defines QT_TESTCASE_BUILDDIR per test target, which
    # QtTest's headers read, so one such header could not serve two tests.
    set(owners kx_precompiled_qt)
    # The tree's common options; a target with others (warnings aside) is left alone.
    get_target_property(common kx_precompiled_qt COMPILE_OPTIONS)
    if(CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(ccache_option -fpch-preprocess)
    else()
        set(ccache_option "")
    endif()
    foreach(owner ${owners})
        set_target_properties(${owner} PROPERTIES EXCLUDE_FROM_ALL ON AUTOMOC OFF)
        target_compile_options(${owner} PRIVATE ${ccache_option})
    endforeach()

    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        get_target_property(skip ${target} KX_NO_PRECOMPILE)
        get_target_property(options ${target} COMPILE_OPTIONS)
        get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
        get_target_property(own ${target} PRECOMPILE_HEADERS)
        get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        if(options AND common)
            list(REMOVE_ITEM options ${common})
        endif()
        list(FILTER options EXCLUDE REGEX "^-W")
        if(skip OR options OR visibility OR own OR reused)
            continue()
        endif()
        kx_precompile_links_shell(${target} links_shell)
        if(NOT links_shell)
            continue()
        endif()
        target_precompile_headers(${target} REUSE_FROM kx_precompiled_qt)
        target_compile_options(${target} PRIVATE ${ccache_option})
    endforeach()
endfunction()
