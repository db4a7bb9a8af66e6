# dock_demo run twice on one folder: the second run restores the layout the
# first saved and prints the same geometry. Offscreen, or with -DXVFB_RUN=...
# on an X server of xvfb-run's, where the two screenshots must be equal too.
# Run with -DDEMO=... -DOUT=... [-DXVFB_RUN=... [-DCOMPARE=...]] [-DAUTOHIDE=1]
# (the docked views on the auto-hide bars, the left one slid half-way out in
# the screenshots).
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

set(extra)
set(docked top bottom left right)
if(AUTOHIDE)
  set(extra --autohide)
  set(docked "top autohide" "bottom autohide" "left autohide" "right autohide")
endif()

function(run_demo name)
  if(XVFB_RUN)
    set(cmd ${XVFB_RUN} -a -s "-screen 0 1600x1200x24" ${DEMO} ${OUT}/d --shot ${OUT}/${name}.png ${extra})
  else()
    set(cmd ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${DEMO} ${OUT}/d ${extra})
  endif()
  execute_process(COMMAND ${cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dock_demo (${name}): ${rc}\n${err}")
  endif()
  set(${name} "${out}" PARENT_SCOPE)
endfunction()

run_demo(first)
run_demo(second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "the second run's geometry differs:\n${first}\n---\n${second}")
endif()
list(GET docked 0 top)
list(GET docked 1 bottom)
list(GET docked 2 left)
list(GET docked 3 right)
foreach(want "view OwnDealsViewKey ${top}" "view MoneyViewKey ${bottom}" "view PosViewKey ${left}"
             "view DealFormViewKey ${right}" "view IndexVqnViewKey float " "view UpdateViewKey float ")
  string(FIND "${first}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no '${want}' in:\n${first}")
  endif()
endforeach()
if(NOT EXISTS ${OUT}/d/ini/Zezize.ap)
  message(FATAL_ERROR "no layout file was written")
endif()

if(XVFB_RUN)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/first.png ${OUT}/second.png
                  RESULT_VARIABLE differ)
  if(COMPARE)
    execute_process(COMMAND ${COMPARE} -metric AE ${OUT}/first.png ${OUT}/second.png null:
                    RESULT_VARIABLE rc ERROR_VARIABLE ae)
    string(STRIP "${ae}" ae)
    if(NOT ae STREQUAL "0")
      message(FATAL_ERROR "the screenshots differ in ${ae} pixels")
    endif()
  elseif(differ)
    message(FATAL_ERROR "the screenshots differ")
  endif()
endif()
