# As RunExpectingFailure.cmake, after making odd files in WORK that ARGS may name:
# WORK/fifo (a FIFO nobody writes to) and WORK/big.script (16 MB and one byte, sparse).
# The run gets a time limit, so that a run that blocks on one fails instead of hanging.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND mkfifo ${WORK}/fifo RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "cannot make a FIFO in ${WORK}")
endif()
file(TOUCH ${WORK}/big.script)
execute_process(COMMAND truncate -s 16777217 ${WORK}/big.script RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "cannot make ${WORK}/big.script")
endif()
execute_process(COMMAND ${RAGTAG} ${ARGS} TIMEOUT 120
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${WORK})
if(NOT rc EQUAL EXIT)
  message(FATAL_ERROR "exit ${rc}, expected ${EXIT}\n${out}${err}")
endif()
string(FIND "${out}${err}" "${MATCH}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "expected the output to contain: ${MATCH}\ngot:\n${out}${err}")
endif()
