# Runs one script and compares what it printed with the recorded run.
execute_process(COMMAND ${TOOL} ${SCRIPT} ${STATE} --speed ${SPEED} OUTPUT_FILE ${OUT}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qvsim-script failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECTED} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${OUT} differs from ${EXPECTED}: diff them to see where")
endif()
