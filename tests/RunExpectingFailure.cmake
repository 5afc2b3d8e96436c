# Runs the game with ARGS (a ;-list) and checks that it exits with EXIT and prints MATCH.
execute_process(COMMAND ${RAGTAG} ${ARGS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL EXIT)
  message(FATAL_ERROR "exit ${rc}, expected ${EXIT}\n${out}${err}")
endif()
string(FIND "${out}${err}" "${MATCH}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "expected the output to contain: ${MATCH}\ngot:\n${out}${err}")
endif()
