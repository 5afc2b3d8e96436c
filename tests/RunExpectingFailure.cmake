# Runs the game with ARGS (a ;-list) and checks that it exits with EXIT and prints MATCH;
# with TIMEOUT (seconds) a run that blocks fails instead of hanging.
set(limit)
if(DEFINED TIMEOUT)
  set(limit TIMEOUT ${TIMEOUT})
endif()
execute_process(COMMAND ${RAGTAG} ${ARGS} ${limit}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL EXIT)
  message(FATAL_ERROR "exit ${rc}, expected ${EXIT}\n${out}${err}")
endif()
string(FIND "${out}${err}" "${MATCH}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "expected the output to contain: ${MATCH}\ngot:\n${out}${err}")
endif()
