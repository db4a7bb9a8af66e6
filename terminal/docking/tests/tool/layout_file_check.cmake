# Whole layout files through dock_layout_tool, checked by readers of their
# own: a file written by hand (make_layout.py) loads, lays out and saves
# back to the same document (xmllint --c14n, blanks aside); what is written
# passes xmllint and its XPath reads the sections; a second round trip gives
# the same bytes; the file read as CP1251 (iconv) gives the same captions,
# and written as CP1251 converts back to the UTF-8 file. Run with
# -DTOOL=... -DDATA=... -DOUT=... -DPYTHON=... -DXMLLINT=... -DICONV=...
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${rc}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_same a b what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE differ)
  if(differ)
    file(READ ${a} ta)
    file(READ ${b} tb)
    message(FATAL_ERROR "${what}: ${a} and ${b} differ:\n${ta}\n----\n${tb}")
  endif()
endfunction()

function(c14n in target)
  run(${XMLLINT} --noblanks --c14n ${in})
  file(WRITE ${target} "${out}")
endfunction()

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

foreach(variant plain cyrillic)
  set(flag "")
  if(variant STREQUAL "cyrillic")
    set(flag --cyrillic)
  endif()
  set(hand ${OUT}/${variant}.ap)
  run(${PYTHON} ${DATA}/make_layout.py ${hand} ${flag})
  run(${TOOL} roundtrip ${hand} ${OUT}/${variant}-1.ap)
  c14n(${hand} ${OUT}/${variant}.c14n)
  c14n(${OUT}/${variant}-1.ap ${OUT}/${variant}-1.c14n)
  expect_same(${OUT}/${variant}.c14n ${OUT}/${variant}-1.c14n "hand-written ${variant} file saved back")
  run(${TOOL} roundtrip ${OUT}/${variant}-1.ap ${OUT}/${variant}-2.ap)
  expect_same(${OUT}/${variant}-1.ap ${OUT}/${variant}-2.ap "second round trip")

  set(f ${OUT}/${variant}-1.ap)
  run(${XMLLINT} --noout ${f})
  foreach(check "string(//Panes/@version)=256" "count(//Panes/BaseDock)=4"
                "string(//Variables/LayoutSaved/@value)=1" "count(//Panes/Undocked/VirtualPane)=1"
                "count(//Grids/DealFormView/Column)=3" "count(//VirtDesks/VirtDesk)=2")
    string(REPLACE "=" ";" parts "${check}")
    list(GET parts 0 expr)
    list(GET parts 1 want)
    run(${XMLLINT} --xpath ${expr} ${f})
    string(STRIP "${out}" got)
    if(NOT got STREQUAL want)
      message(FATAL_ERROR "${variant}: xpath ${expr} gives '${got}', not ${want}")
    endif()
  endforeach()
endforeach()

# The same file in CP1251: read under the default setting (it is not UTF-8)
# it gives the same captions; written under the CP1251 setting it converts
# back to what the default setting writes.
run(${ICONV} -f UTF-8 -t CP1251 ${OUT}/cyrillic.ap)
file(WRITE ${OUT}/cp1251.ap "${out}")
run(${TOOL} roundtrip ${OUT}/cp1251.ap ${OUT}/cp1251-read.ap)
expect_same(${OUT}/cyrillic-1.ap ${OUT}/cp1251-read.ap "CP1251 file read under the UTF-8 setting")
run(${TOOL} --cp1251 roundtrip ${OUT}/cp1251.ap ${OUT}/cp1251-written.ap)
run(${ICONV} -f CP1251 -t UTF-8 ${OUT}/cp1251-written.ap)
file(WRITE ${OUT}/cp1251-back.ap "${out}")
expect_same(${OUT}/cyrillic-1.ap ${OUT}/cp1251-back.ap "CP1251 file written under the CP1251 setting")
file(READ ${OUT}/cyrillic-1.ap text)
string(FIND "${text}" "caption=\"Деньги\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the Cyrillic caption is not in the file:\n${text}")
endif()

# The layout of the whole file: the split of the left dock below the top
# dock, the floating tree in its window.
run(${TOOL} layout ${OUT}/plain-1.ap 800 600)
foreach(line "dock 2\nlayout 3 0 104 204 600" "    layout 12 0 104 98 600" "    slider 13 98 104 102 600"
             "floating 0\nlayout 30 0 0 300 200 floating")
  string(FIND "${out}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "layout: no '${line}' in:\n${out}")
  endif()
endforeach()
