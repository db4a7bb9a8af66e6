# Runs zvvmc on one text and compares its output with the expected hex
# bytes (EXPECT_HEX) or, for a failing text, its exit code and first line.
execute_process(COMMAND ${ZVVMC} ${TEXT} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(DEFINED EXPECT_HEX)
  file(READ ${OUT} hex HEX)
  if(NOT rc EQUAL 0 OR NOT hex STREQUAL EXPECT_HEX)
    message(FATAL_ERROR "zvvmc '${TEXT}': exit ${rc}, ${hex}; expected ${EXPECT_HEX}")
  endif()
else()
  file(READ ${OUT} text)
  if(NOT rc EQUAL 1 OR NOT text MATCHES "^${EXPECT_TEXT}")
    message(FATAL_ERROR "zvvmc '${TEXT}': exit ${rc}, '${text}'")
  endif()
endif()
