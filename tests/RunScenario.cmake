# Runs one scenario script with a fresh preference file (and no set-ups or units of the
# player's own saved beside it) and checks the exit code it declares.
file(REMOVE ${PREFS})
get_filename_component(prefs_dir ${PREFS} DIRECTORY)
file(REMOVE_RECURSE ${prefs_dir}/setups ${prefs_dir}/units)
file(MAKE_DIRECTORY ${prefs_dir})
file(STRINGS ${SCRIPT} first_line LIMIT_COUNT 1)
set(expected 0)
if(first_line MATCHES "^# expect-exit: ([0-9]+)")
  set(expected ${CMAKE_MATCH_1})
endif()
execute_process(COMMAND ${RAGTAG} --headless --seed 1 --prefs ${PREFS} --script ${SCRIPT}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL expected)
  message(FATAL_ERROR "${SCRIPT}: exit ${rc}, expected ${expected}")
endif()
