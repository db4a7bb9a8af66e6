# Fails when a source of the router breaks its layers. The core families
# (src/runtime, frame, net, route, module) include no header of a module's
# family; a module's family (src/user, reply, services, auth, asns, pm, grnt,
# timesync, replica) includes the core families and itself only: what modules
# share is an interface of src/module/. Only src/shell, the program's
# composition root, includes every family. Router headers are included by
# family ("net/data_disp.h"); an include that climbs folders ("../") fails too,
# and so does a folder of src/ that is not listed below (a new family is
# placed in its layer here first).
# Run as: cmake -DROUTER=<the router's folder> -P this

set(core_families runtime frame net route module)
set(module_families user reply services auth asns pm grnt timesync replica)
set(root_families shell)

cmake_minimum_required(VERSION 3.25)

if(NOT ROUTER)
  message(FATAL_ERROR "ROUTER (the router's folder) is required")
endif()
file(GLOB_RECURSE sources RELATIVE ${ROUTER}/src LIST_DIRECTORIES false
  ${ROUTER}/src/*.c ${ROUTER}/src/*.cc ${ROUTER}/src/*.cpp ${ROUTER}/src/*.h ${ROUTER}/src/*.hpp)
set(families ${core_families} ${module_families} ${root_families})

set(bad "")
set(checked 0)
foreach(rel IN LISTS sources)
  string(REGEX MATCH "^[^/]+" family "${rel}")
  if(family IN_LIST root_families)
    continue()
  elseif(family IN_LIST core_families)
    set(layer core)
  elseif(family IN_LIST module_families)
    set(layer module)
  else()
    string(APPEND bad "  ${rel}: '${family}' is not a family of the router's layers\n")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${ROUTER}/src/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    if(header MATCHES "(^|/)\\.\\.(/|$)")
      string(APPEND bad "  ${rel}: ${line} (include by family, not by climbing folders)\n")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+/" named "${header}")
    string(REGEX REPLACE "/$" "" named "${named}")
    if(NOT named IN_LIST families OR named STREQUAL family OR named IN_LIST core_families)
      continue()
    endif()
    if(layer STREQUAL "core")
      string(APPEND bad "  ${rel}: ${line} (a core family includes the family '${named}')\n")
    else()
      string(APPEND bad "  ${rel}: ${line} (a module includes the family '${named}'; "
                        "share an interface of module/ instead)\n")
    endif()
  endforeach()
endforeach()

if(bad)
  message(FATAL_ERROR "The router's layers are broken:\n${bad}")
endif()
message(STATUS "${checked} sources of the router's core and modules keep their layers")
