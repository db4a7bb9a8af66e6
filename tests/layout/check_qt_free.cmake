# Fails when code that must stay free of Qt uses it: the terminals'
# messaging layer and stores (terminal/ext, terminal/base) and every core/
# folder under terminal/ are shared with programs and tests that have no
# display, and reach the windows only through a posting interface.
# Run as: cmake -DROOT=<source> -DBUILD=<build> -P this
#
# Two checks: no source there includes a Qt header, and no target built
# from there links a Qt library (the link closure that the configuration
# writes into <build>/qt_free_targets.txt, see zv_write_qt_free_list).

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT BUILD)
  message(FATAL_ERROR "ROOT (the source folder) and BUILD (the build folder) are required")
endif()

# The folders, as a pattern on paths relative to the source folder; the
# configuration uses the same one (cmake/ZvLayout.cmake).
include(${ROOT}/cmake/ZvQtFree.cmake)

file(GLOB_RECURSE sources RELATIVE ${ROOT} LIST_DIRECTORIES false
  ${ROOT}/terminal/*.c ${ROOT}/terminal/*.cc ${ROOT}/terminal/*.cpp ${ROOT}/terminal/*.h
  ${ROOT}/terminal/*.hpp)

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

set(list ${BUILD}/qt_free_targets.txt)
if(NOT EXISTS ${list})
  message(FATAL_ERROR "${list} is missing: configure the build first")
endif()
file(STRINGS ${list} targets)
foreach(entry IN LISTS targets)
  if(entry MATCHES "^([^ ]+) (.*)$")
    set(target ${CMAKE_MATCH_1})
    string(REPLACE "," ";" libs "${CMAKE_MATCH_2}")
    foreach(lib IN LISTS libs)
      if(lib MATCHES "(^|::|/)(lib)?Qt[0-9]*($|::|[A-Z])")
        string(APPEND bad "  target ${target} links ${lib}\n")
      endif()
    endforeach()
  endif()
endforeach()

if(bad)
  message(FATAL_ERROR "Qt used where it must not be (terminal/ext, terminal/base, core/):\n${bad}")
endif()
list(LENGTH targets target_count)
message(STATUS "${checked} files and ${target_count} targets use no Qt")
