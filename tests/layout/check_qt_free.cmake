# Fails when code that must stay free of Qt uses it: the terminals'
# messaging layer and stores (terminal/ext, terminal/base) and every core/
# folder under terminal/ (and the launcher's vordane/core) are shared with
# programs and tests that have no display, and reach the windows only through a posting interface.
# Run as: cmake -DROOT=<source> -P this
#
# No source there includes a Qt header; the configuration holds the targets
# built from there to the same rule (zv_check_qt_free).

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT (the source folder) is required")
endif()

# The folders, as a pattern on paths relative to the source folder; the
# configuration uses the same one (cmake/ZvLayout.cmake, zv_check_qt_free).
include(${ROOT}/cmake/ZvQtFree.cmake)

file(GLOB_RECURSE sources RELATIVE ${ROOT} LIST_DIRECTORIES false
  ${ROOT}/terminal/*.c ${ROOT}/terminal/*.cc ${ROOT}/terminal/*.cpp ${ROOT}/terminal/*.h
  ${ROOT}/terminal/*.hpp ${ROOT}/vordane/*.cpp ${ROOT}/vordane/*.h
  ${ROOT}/options/*.cpp ${ROOT}/options/*.h)

# <QWidget>, <QtCore/QString>, <qglobal.h>
set(qt_include "^[ \t]*#[ \t]*include[ \t]*<(Qt[A-Za-z]*/[^>]*|Q[A-Z][A-Za-z0-9]*|q[a-z0-9_]+\\.h)>")
set(bad "")
set(checked 0)
foreach(rel IN LISTS sources)
  if(NOT rel MATCHES "${ZV_QT_FREE_FOLDERS}")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${ROOT}/${rel} lines REGEX "#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "${qt_include}")
      string(APPEND bad "  ${rel}: ${line}\n")
    endif()
  endforeach()
endforeach()

if(bad)
  message(FATAL_ERROR "Qt used where it must not be (terminal/ext, terminal/base, core/, vordane/core):\n${bad}")
endif()
message(STATUS "${checked} files include no Qt header")
