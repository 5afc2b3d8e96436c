# Which link opener a run gets: a headless run prints the link and starts nothing; the window
# hands it to the desktop through xdg-open (here a stand-in on PATH that writes what it got).
# SCRIPT opens the link; LINK is the link it opens; WORK a scratch folder; ENV_EXTRA (a ;-list)
# what the window run needs in its environment.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/bin)
set(report ${WORK}/report)
file(WRITE ${WORK}/xdg-open "#!/bin/sh\nprintf '%s\\n' \"$1\" > '${report}.part' && mv '${report}.part' '${report}'\n")
file(COPY ${WORK}/xdg-open DESTINATION ${WORK}/bin
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(path "PATH=${WORK}/bin:$ENV{PATH}")

execute_process(COMMAND ${CMAKE_COMMAND} -E env ${path} ${RAGTAG} --headless --seed 1
    --prefs ${WORK}/headless-prefs.json --script ${SCRIPT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "headless run: exit ${rc}\n${out}${err}")
endif()
string(FIND "${err}" "ragtag: open link ${LINK}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the headless run did not print the link:\n${out}${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env ${path} ${ENV_EXTRA} ${RAGTAG} --windowed 320x180
    --seed 1 --prefs ${WORK}/window-prefs.json --script ${SCRIPT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "window run: exit ${rc}\n${out}${err}")
endif()
string(FIND "${err}" "headless instead" fallback)
if(NOT fallback EQUAL -1)
  message(FATAL_ERROR "the window did not open, so its opener cannot be checked:\n${err}")
endif()
string(FIND "${err}" "open link" printed)
if(NOT printed EQUAL -1)
  message(FATAL_ERROR "the window run printed the link instead of opening it:\n${err}")
endif()
# xdg-open runs on its own after the game has gone on; give it time on a busy machine.
foreach(tenth RANGE 600)
  if(EXISTS ${report})
    break()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endforeach()
if(NOT EXISTS ${report})
  message(FATAL_ERROR "the window run never started xdg-open\n${err}")
endif()
file(READ ${report} opened)
if(NOT opened STREQUAL "${LINK}\n")
  message(FATAL_ERROR "xdg-open got '${opened}', expected '${LINK}'")
endif()
