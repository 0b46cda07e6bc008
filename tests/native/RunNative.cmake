# Runs a native game executable headless for one frame and compares its debug output.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(ENV{XDG_DATA_HOME} ${WORK})
execute_process(COMMAND ${RUNTIME} -headless -nopacing -frames 1 -debugoutput ${WORK}/debug.log
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exit ${rc}\n${out}\n${err}")
endif()
file(READ ${EXPECTED} want)
file(READ ${WORK}/debug.log got)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "debug output differs.\n--- expected\n${want}\n--- got\n${got}")
endif()
