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
# What is made here is removed by the next run's start.
set(TIMEOUT 120)
include(${CMAKE_CURRENT_LIST_DIR}/RunExpectingFailure.cmake)
