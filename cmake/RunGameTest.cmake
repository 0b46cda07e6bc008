# Runs one game test: pack, run headless, compare. Called by mavrin_game_test().
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/save)

execute_process(COMMAND ${PACK} ${PROJECT} -o ${WORK}/game.win RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mavrin-pack failed (${rc}):\n${err}")
endif()

string(REPLACE "|" ";" extra "${EXTRA}")
set(ENV{XDG_DATA_HOME} ${WORK}/save)
execute_process(
  COMMAND ${RUNTIME} -headless -nopacing -frames ${FRAMES}
          -output ${WORK}/output.log -debugoutput ${WORK}/debug.log
          ${extra} -game ${WORK}/game.win
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)

set(expected_rc 0)
if(EXISTS ${PROJECT}/expected_exit_code.txt)
  file(STRINGS ${PROJECT}/expected_exit_code.txt expected_rc)
endif()
if(NOT rc STREQUAL "${expected_rc}")
  message(FATAL_ERROR "runtime exited with ${rc}, expected ${expected_rc}\nstdout:\n${out}\nstderr:\n${err}")
endif()

if(EXISTS ${PROJECT}/expected_output.txt)
  file(READ ${PROJECT}/expected_output.txt want)
  set(got "")
  if(EXISTS ${WORK}/debug.log)
    file(READ ${WORK}/debug.log got)
  endif()
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "debug output differs.\n--- expected\n${want}\n--- got\n${got}")
  endif()
endif()

if(EXISTS ${PROJECT}/expected_log.txt)
  file(STRINGS ${PROJECT}/expected_log.txt want_lines)
  file(STRINGS ${WORK}/output.log got_lines)
  set(i 0)
  list(LENGTH got_lines n)
  foreach(line IN LISTS want_lines)
    set(found FALSE)
    while(i LESS n)
      list(GET got_lines ${i} g)
      math(EXPR i "${i} + 1")
      if(g STREQUAL line)
        set(found TRUE)
        break()
      endif()
    endwhile()
    if(NOT found)
      message(FATAL_ERROR "log line not found in order: '${line}'\n--- log\n${out}")
    endif()
  endforeach()
endif()
