# Fails when a source outside platform/ includes an operating-system header
# that platform/ wraps: <sys/*.h>, <unistd.h>, <dlfcn.h>, <fcntl.h>,
# <netinet/*>. Such a call belongs in a platform facility (platform/include/
# plat/port.h lists them). Run as: cmake -DROOT=<source> -DBUILD=<build> -P this
#
# Every file of the tree is read (build trees and hidden folders aside);
# what may still include such a header is listed below, each with why.

# Test equipment drives the system on purpose: forked children that crash or
# hold locks, files made unreadable, raw sockets that play a peer. Product
# code never does. A path matches when one of its folders is named so.
set(allowed_folders
  tests   # every deliverable's tests, the test-support library, cross-deliverable tests
  bench   # benchmarks beside peers that use the system directly
  fuzz    # fuzz targets
  tools)  # test equipment: stand-in peers and senders, their private network

set(allowed_files
  # The exported signature of InitializeProcessParamsFromIni takes a pid_t,
  # which only <sys/types.h> declares; the public API stays as it is.
  zvsys/include/zvsys/dl.h)

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT (the source folder) is required")
endif()
file(GLOB_RECURSE sources RELATIVE ${ROOT} LIST_DIRECTORIES false
  ${ROOT}/*.c ${ROOT}/*.cc ${ROOT}/*.cpp ${ROOT}/*.h ${ROOT}/*.hpp)

set(forbidden "^[ \t]*#[ \t]*include[ \t]*<(sys/[^>]+|unistd\\.h|dlfcn\\.h|fcntl\\.h|netinet/[^>]+)>")
set(bad "")
set(checked 0)
foreach(rel IN LISTS sources)
  # Build trees (inside the source folder or named build*) and hidden folders.
  if(rel MATCHES "^(build[^/]*|\\.[^/]*)/" OR rel MATCHES "/\\." OR rel MATCHES "^platform/")
    continue()
  endif()
  if(BUILD AND "${ROOT}/${rel}" MATCHES "^${BUILD}/")
    continue()
  endif()
  if(rel IN_LIST allowed_files)
    continue()
  endif()
  set(skip FALSE)
  foreach(folder IN LISTS allowed_folders)
    if(rel MATCHES "(^|/)${folder}/")
      set(skip TRUE)
    endif()
  endforeach()
  if(skip)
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
  message(FATAL_ERROR "Operating-system headers outside platform/ (use or add a facility "
                      "in platform/include/plat/):\n${bad}")
endif()
message(STATUS "${checked} files outside platform/ include no operating-system header")
