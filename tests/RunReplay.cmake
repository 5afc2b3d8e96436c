# Records a session, plays it back (same end state: exit 0), then plays back a copy whose
# recorded end state is another one (exit 1, saying so).
file(REMOVE ${OUT} ${PREFS})
execute_process(COMMAND ${RAGTAG} --headless --seed 4 --prefs ${PREFS} --record ${OUT} --script ${SCRIPT}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "recording: exit ${rc}\n${err}")
endif()
execute_process(COMMAND ${RAGTAG} --replay ${OUT} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "as recorded")
  message(FATAL_ERROR "replay: exit ${rc}\n${out}${err}")
endif()
file(READ ${OUT} session)
string(REGEX REPLACE "\"hash\": \"[0-9a-f]+\"" "\"hash\": \"0123456789abcdef\"" session "${session}")
file(WRITE ${OUT}.changed "${session}")
execute_process(COMMAND ${RAGTAG} --replay ${OUT}.changed RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "ended in another state")
  message(FATAL_ERROR "changed replay: exit ${rc}, expected 1\n${err}")
endif()
