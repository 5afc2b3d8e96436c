# expect_replay(NAME TEXT EXIT SAYS [ARGS...]): writes TEXT to ${REPLAY_FILES}NAME.json and
# plays it with `ragtag --replay FILE ARGS...`, run through ${REPLAY_LAUNCH} when that is set
# (an environment for the window, say). Unless it exits with EXIT and says SAYS (a plain
# substring), the case is added to `failures` in the caller's scope.
function(expect_replay name text exit says)
  set(f ${REPLAY_FILES}${name}.json)
  file(WRITE ${f} "${text}")
  execute_process(COMMAND ${REPLAY_LAUNCH} ${RAGTAG} --replay ${f} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}${err}" "${says}" at)
  if(NOT rc EQUAL exit OR at EQUAL -1)
    set(failures "${failures}\n${name}: exit ${rc}, expected ${exit} saying '${says}':\n${out}${err}"
      PARENT_SCOPE)
  endif()
endfunction()

# The same in the window, through SDL's offscreen driver: the flags go after the file. The GL
# driver keeps what it allocates until the process ends, so leaks are not looked for in a
# windowed run under the sanitizers (as for the other window tests).
function(expect_window_replay name text exit says)
  set(REPLAY_LAUNCH ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1)
  expect_replay(${name} "${text}" ${exit} "${says}" --window --windowed 320x180)
  set(failures "${failures}" PARENT_SCOPE)
endfunction()
