# Precompiled headers (-DTAVOLIX_PCH=ON; the test command turns it on): the standard library's,
# GoogleTest's and Qt Widgets' headers are parsed once per build instead of once per source file.
#
# Every target of the project falls into one of four families by what it links: Qt-free or Qt
# Widgets, with GoogleTest or without. Each family's headers are compiled once, by a host target
# of its own, and the family's targets reuse that (REUSE_FROM): GCC takes a precompiled header only
# where the compile flags match (-fPIC, which Qt adds, is one), and a family shares them. So the
# Qt-free layers never see a Qt header, and a missing #include still fails the builds without this
# option. Targets that fit no family (shared libraries, a target with part of Qt) keep to plain
# compiles.
#
# Where a precompiled header does not fit (a flag or macro that differs), GCC would parse the
# headers as usual and only warn (-Winvalid-pch); here that fails the build, so that a change of
# flags cannot cost the time back unseen. A target can keep out with the property
# DISABLE_PRECOMPILE_HEADERS.

option(TAVOLIX_PCH "precompile the standard library's, GoogleTest's and Qt's headers" OFF)

# What each family precompiles: the headers most of its sources include.
set(_tavolix_pch_std
  <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <exception> <filesystem>
  <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <ostream> <set> <sstream>
  <stdexcept> <string> <string_view> <thread> <tuple> <utility> <vector>)
set(_tavolix_pch_gtest <gtest/gtest.h>)
# QtTest stays out: its header tests QT_TESTCASE_BUILDDIR, which Qt defines per folder.
set(_tavolix_pch_qt
  <QAbstractButton> <QApplication> <QComboBox> <QElapsedTimer> <QEvent> <QFile> <QHeaderView>
  <QKeyEvent> <QLabel> <QLineEdit> <QMessageBox> <QPainter> <QPlainTextEdit> <QPointer>
  <QProcess> <QPushButton> <QRegularExpression> <QScrollBar> <QString> <QStringList>
  <QTableView> <QTimer> <QVBoxLayout> <QWidget>)

# Collects into `out` the names of the libraries `target` links, directly or through the project's
# own targets.
function(_tavolix_link_closure target out)
  set(seen ${${out}})
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libraries ${target} ${property})
    if(NOT libraries)
      continue()
    endif()
    foreach(library ${libraries})
      # $<LINK_ONLY:x> and the like: the name inside.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" library "${library}")
      if(library STREQUAL "" OR library IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${library})
      if(TARGET ${library})
        get_target_property(aliased ${library} ALIASED_TARGET)
        if(aliased)
          list(APPEND seen ${aliased})
          set(library ${aliased})
        endif()
        get_target_property(imported ${library} IMPORTED)
        if(NOT imported)
          _tavolix_link_closure(${library} seen)
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every target defined in `dir` and the folders below it.
function(_tavolix_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    _tavolix_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Gives every target of the project its family's precompiled header. Called once, after all
# targets are defined.
function(tavolix_precompile_headers)
  if(NOT TAVOLIX_PCH)
    return()
  endif()
  _tavolix_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(host_source ${PROJECT_BINARY_DIR}/pch/host.cpp)
  file(CONFIGURE OUTPUT ${host_source} CONTENT "// The precompiled headers' host: no code.\n")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(source_dir ${target} SOURCE_DIR)
    # Only the project's own static libraries and programs (not GoogleTest's sources in a cross
    # build, nor shared libraries, which are compiled with -fPIC).
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$" OR
       NOT source_dir MATCHES "^${PROJECT_SOURCE_DIR}/" OR target MATCHES "^tavolix_pch_")
      continue()
    endif()
    get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
    if(disabled)
      continue()
    endif()
    # A Windows GUI program gets Qt's entry point, whose macro renames main in Qt's headers: they
    # cannot come precompiled without it.
    get_target_property(gui ${target} WIN32_EXECUTABLE)
    if(WIN32 AND gui)
      continue()
    endif()
    set(closure "")
    _tavolix_link_closure(${target} closure)
    set(qt OFF)
    set(qt_widgets OFF)
    set(gtest OFF)
    foreach(library ${closure})
      if(library MATCHES "^Qt6::")
        set(qt ON)
      endif()
      if(library MATCHES "^Qt6::Widgets$")
        set(qt_widgets ON)
      endif()
      if(library MATCHES "^(GTest::)?(gtest|gtest_main|GTest|Main)$")
        set(gtest ON)
      endif()
    endforeach()
    if(qt AND NOT qt_widgets)
      continue() # part of Qt only: Qt's -fPIC without its Widgets headers
    endif()
    set(family std)
    set(links "")
    set(headers ${_tavolix_pch_std})
    if(qt)
      string(APPEND family _qt)
      list(APPEND links Qt6::Widgets)
      list(APPEND headers ${_tavolix_pch_qt})
    endif()
    if(gtest)
      string(APPEND family _gtest)
      list(APPEND links GTest::gtest)
      list(APPEND headers ${_tavolix_pch_gtest})
    endif()
    set(host tavolix_pch_${family})
    if(gtest AND NOT TARGET GTest::gtest)
      # Found in tests/, whose imported targets this folder does not see.
      find_package(GTest REQUIRED)
    endif()
    if(NOT TARGET ${host})
      add_library(${host} OBJECT ${host_source})
      set_target_properties(${host} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
      target_link_libraries(${host} PRIVATE ${links})
      target_precompile_headers(${host} PRIVATE ${headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${host})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Werror=invalid-pch)
    endif()
  endforeach()
endfunction()
