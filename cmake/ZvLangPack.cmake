# Language tables, compiled from a resource folder (strings.txt, menus.txt,
# dialogs.txt, bitmaps/<id>.png; tools/langgen/langgen.cpp says their form)
# by the generator zv_langgen.
#
# zv_add_lang_pack(<target> FOLDER <dir> IDENTITY <text> KIND <n> ID <n>
#                  NAME <text> [OUTPUT_DIRECTORY <dir>])
#   A language pack: the shared library lib<target>.so exporting GetLangInfo
#   (the identity, kind, language id and name given) and its table
#   ZvLangResources, and nothing else. Packs are found in the program's own
#   folder; OUTPUT_DIRECTORY puts one elsewhere (test packs).
#
# zv_add_lang_table(<target> FOLDER <dir> SYMBOL <name>)
#   A program's built-in table: the static library <target> defining the
#   table <name>, declared in the generated header "<target>.h".

function(_zv_lang_sources folder out)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${folder}/*.txt ${folder}/bitmaps/*.png)
  set(${out} ${inputs} PARENT_SCOPE)
endfunction()

function(zv_add_lang_pack target)
  cmake_parse_arguments(P "" "FOLDER;IDENTITY;KIND;ID;NAME;OUTPUT_DIRECTORY" "" ${ARGN})
  foreach(arg FOLDER IDENTITY KIND ID NAME)
    if(NOT DEFINED P_${arg})
      message(FATAL_ERROR "zv_add_lang_pack(${target}): ${arg} is required")
    endif()
  endforeach()
  get_filename_component(folder ${P_FOLDER} ABSOLUTE)
  _zv_lang_sources(${folder} inputs)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp)
  add_custom_command(OUTPUT ${source}
    COMMAND zv_langgen --folder ${folder} --out ${source}
            --pack ${P_IDENTITY} ${P_KIND} ${P_ID} ${P_NAME}
    DEPENDS zv_langgen ${inputs}
    COMMENT "Language pack ${target} from ${P_FOLDER}"
    VERBATIM)
  add_library(${target} SHARED ${source})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/terminal/base/include)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/lang_pack.map)
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/lang_pack.map)
  # clang's sanitizer runtimes come with the programs, not the library.
  if(NOT ZV_BUILD_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  if(P_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIRECTORY})
  endif()
endfunction()

function(zv_add_lang_table target)
  cmake_parse_arguments(P "" "FOLDER;SYMBOL" "" ${ARGN})
  if(NOT P_FOLDER OR NOT P_SYMBOL)
    message(FATAL_ERROR "zv_add_lang_table(${target}): FOLDER and SYMBOL are required")
  endif()
  get_filename_component(folder ${P_FOLDER} ABSOLUTE)
  _zv_lang_sources(${folder} inputs)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_generated)
  set(source ${dir}/${target}.cpp)
  set(header ${dir}/${target}.h)
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(OUTPUT ${source} ${header}
    COMMAND zv_langgen --folder ${folder} --out ${source} --table ${P_SYMBOL} --header ${header}
    DEPENDS zv_langgen ${inputs}
    COMMENT "Language table ${P_SYMBOL} from ${P_FOLDER}"
    VERBATIM)
  add_library(${target} STATIC ${source} ${header})
  target_include_directories(${target} PUBLIC ${dir} ${PROJECT_SOURCE_DIR}/terminal/base/include)
endfunction()
