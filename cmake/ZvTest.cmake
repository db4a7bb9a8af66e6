# zv_add_test(NAME <target> [LABEL unit|integration|gui] [EXTRA_LABEL <label>] [TSAN] [X11]
#             SOURCES ... LIBS ...)
# One GoogleTest executable; every test case becomes a CTest test with the
# label; it links the test-support library zvtest_common (tests/common).
# TSAN marks tests that exercise threads: scripts/test builds them again
# under ThreadSanitizer (target zv_tsan_tests); in that tree each such
# program is also one CTest test, tsan.<program>, labelled "tsan", that runs
# all its cases in one process (a process per case would pay the
# sanitizer's start for each), and the programs run side by side
# (<build>/tsan_tests.txt lists them). A gui test (added with ZV_BUILD_GUI) takes
# its main from zvtest_gui (tests/common/gui), which runs the tests in a Qt
# application offscreen or, with X11, on an X server of the program's own.
if(NOT TARGET zv_tsan_tests)
  add_custom_target(zv_tsan_tests)
endif()
# Every test program (and through them what they need): the sanitizer
# trees build this rather than everything.
if(NOT TARGET zv_all_tests)
  add_custom_target(zv_all_tests)
endif()
# Files linked into many test programs are compiled once per tree.
if(NOT TARGET zvtest_runtime_folder)
  add_library(zvtest_runtime_folder OBJECT ${PROJECT_SOURCE_DIR}/tests/common/src/runtime_folder.cpp)
  if(ZV_BUILD_GUI)
    add_library(zvtest_gui_x11_mark OBJECT ${PROJECT_SOURCE_DIR}/tests/common/gui/src/x11_mark.cpp)
  endif()
endif()

function(zv_add_test)
  cmake_parse_arguments(T "TSAN;X11" "NAME;LABEL;EXTRA_LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(T_TSAN)
    add_dependencies(zv_tsan_tests ${T_NAME})
    set_property(GLOBAL APPEND PROPERTY ZV_TSAN_TARGETS ${T_NAME})
    if(ZV_SANITIZE STREQUAL "thread")
      add_test(NAME tsan.${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
      set_tests_properties(tsan.${T_NAME} PROPERTIES LABELS tsan TIMEOUT 900)
    endif()
  endif()
  set(objects zvtest_runtime_folder)
  if(T_LABEL STREQUAL "gui")
    set(test_main zvtest_gui)
    if(T_X11)
      list(APPEND objects zvtest_gui_x11_mark)
    endif()
  else()
    set(test_main GTest::gtest_main)
  endif()
  # Each test program's local-queue servers live in a runtime folder of its own.
  add_executable(${T_NAME} ${T_SOURCES})
  add_dependencies(zv_all_tests ${T_NAME})
  set_target_properties(${T_NAME} PROPERTIES ZV_TEST ON)
  zv_lighter_test_debug_info(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${objects} ${T_LIBS} zvtest_common GTest::gtest GTest::gmock ${test_main} Threads::Threads)
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS ${T_LABEL}
    DISCOVERY_TIMEOUT 60)
  if(T_EXTRA_LABEL)
    # The discovery script takes one label: a script that CTest reads after
    # the discovered tests gives each of them the second one.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_extra_label.cmake)
    file(WRITE ${script}
      "file(GLOB lists \"${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}[[]*_tests.cmake\")\n"
      "foreach(list IN LISTS lists)\n"
      "  file(STRINGS \"\${list}\" lines REGEX \"^set_tests_properties\")\n"
      "  foreach(line IN LISTS lines)\n"
      "    if(line MATCHES \"^set_tests_properties\\\\(\\\\[=\\\\[([^]]+)\\\\]=\\\\]\")\n"
      "      set_tests_properties(\"\${CMAKE_MATCH_1}\" PROPERTIES LABELS \"${T_LABEL};${T_EXTRA_LABEL}\")\n"
      "    endif()\n"
      "  endforeach()\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# Call once, after every test is added: writes the list of TSAN programs.
function(zv_write_tsan_list)
  get_property(targets GLOBAL PROPERTY ZV_TSAN_TARGETS)
  set(content "")
  foreach(t IN LISTS targets)
    string(APPEND content "$<TARGET_FILE:${t}>\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tsan_tests.txt CONTENT "${content}")
endfunction()

# zv_add_exports_test(NAME <test> TARGET <shared library> ALLOWED <regex>
#                     [DECORATED <regex>])
# A test that fails when the library exports anything beyond ALLOWED (see
# cmake/check_exports.cmake).
function(zv_add_exports_test)
  cmake_parse_arguments(ARG "" "NAME;TARGET;ALLOWED;DECORATED" "" ${ARGN})
  add_test(NAME ${ARG_NAME}
    COMMAND ${CMAKE_COMMAND} "-DLIB=$<TARGET_FILE:${ARG_TARGET}>" "-DALLOWED=${ARG_ALLOWED}"
            "-DDECORATED=${ARG_DECORATED}" -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS unit)
endfunction()
