# Fails when a source of the terminals' Qt-free code includes a Qt header:
# everything under terminal/ext and terminal/base, and every folder named
# core under terminal/ (the Qt-free cores of controls, docking, ...). Their
# targets are held to the same rule at configuration (zv_mark_qt_free).
# Run as: cmake -DROOT=<source> -P this

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT (the source folder) is required")
endif()
file(GLOB_RECURSE sources RELATIVE ${ROOT} LIST_DIRECTORIES false
  ${ROOT}/terminal/*.c ${ROOT}/terminal/*.cc ${ROOT}/terminal/*.cpp ${ROOT}/terminal/*.h
  ${ROOT}/terminal/*.hpp)

set(forbidden "^[ \t]*#[ \t]*include[ \t]*[<\"]Q")
set(bad "")
set(checked 0)
foreach(rel IN LISTS sources)
  if(NOT rel MATCHES "^terminal/(ext|base)/" AND NOT rel MATCHES "^terminal/(.*/)?core/")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${ROOT}/${rel} lines REGEX "#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "${forbidden}")
      string(APPEND bad "  ${rel}: ${line}\n")
    endif()
  endforeach()
endforeach()

if(bad)
  message(FATAL_ERROR "Qt headers in the Qt-free code of the terminals:\n${bad}")
endif()
message(STATUS "${checked} files of the terminals' Qt-free code include no Qt header")
