# Rounds that are not a fresh scene's first: a retried one, one with units taken away in
# planning, a later round of the scene, an endless round. Each scenario plays its rounds,
# saves the one to keep and watches it again in the game; in a process of its own, the saved
# file must replay to the recorded end headless, and the retried and the endless one in the
# window too (the offscreen driver). Copies changed where these rounds differ from a first
# one are refused (exit 2, naming the file and the JSON path) or reported as differing
# (exit 1).
set(failures "")
include(${CMAKE_CURRENT_LIST_DIR}/ExpectReplay.cmake)
foreach(kind retry deleted later_round endless)
  set(dir ${WORK}/round-replay-kinds/${kind})
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND ${RAGTAG} --headless --prefs ${dir}/prefs.json
    --script ${SCENARIOS}/replay_${kind}.script
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(saved ${dir}/replays/last-round.json)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${saved})
    message(FATAL_ERROR "replay_${kind}.script: exit ${rc}\n${out}${err}")
  endif()
  file(READ ${saved} ${kind})
  set(REPLAY_FILES ${dir}/)
  expect_replay(clean "${${kind}}" 0 "replay matched")
  # In the window too where the start differs most from a first round's (a window replay
  # runs at the display's pace).
  if(kind STREQUAL "retry" OR kind STREQUAL "endless")
    expect_window_replay(window "${${kind}}" 0 "replay matched")
  endif()
endforeach()

set(REPLAY_FILES ${WORK}/round-replay-kinds/)
string(JSON t GET "${retry}" fresh_start)
if(t STREQUAL "")
  message(FATAL_ERROR "the retried round has no fresh start:\n${retry}")
endif()
string(JSON t REMOVE "${retry}" fresh_start)
expect_replay(no_fresh_start "${t}" 1 "replay differs from the recording at frame 0")
string(JSON t SET "${retry}" fresh_start random increment "\"0000000000000002\"")
expect_replay(even_fresh_increment "${t}" 2
  "even_fresh_increment.json: /fresh_start/random/increment: must be odd")
string(JSON t SET "${retry}" fresh_start frames_before_start 1)
expect_replay(fresh_start_after_placing "${t}" 2 "fresh_start_after_placing.json: /placing")

string(JSON t LENGTH "${deleted}" removed)
if(t LESS 2)
  message(FATAL_ERROR "the round with units taken away lists ${t} of them:\n${deleted}")
endif()
string(JSON t SET "${deleted}" removed "[]")
expect_replay(removed_missing "${t}" 2 "removed_missing.json: /placing/0/removed")
string(JSON t SET "${deleted}" removed 1 at 0 "\"x\"")
expect_replay(removed_point "${t}" 2 "removed_point.json: /removed/1/at/0")
string(JSON t SET "${deleted}" removed 1 frames_before_start 100000)
expect_replay(removed_before_placed "${t}" 2 "removed_before_placed.json: /placing")
string(JSON t SET "${deleted}" removed 1 unit "\"Brawler\"")
expect_replay(removed_other_unit "${t}" 1 "replay differs from the recording")

# A later round of the run draws a bigger red army.
string(JSON round GET "${endless}" endless round)
math(EXPR round "${round} + 6")
string(JSON t SET "${endless}" endless round ${round})
expect_replay(endless_later_round "${t}" 1
  "replay differs from the recording at frame 0: the armies stood otherwise")
string(JSON t REMOVE "${endless}" fresh_start)
expect_replay(endless_not_fresh "${t}" 2
  "endless_not_fresh.json: /fresh_start: an endless round begins with a fresh start")
string(JSON t SET "${endless}" endless round -1)
expect_replay(endless_round "${t}" 2 "endless_round.json: /endless/round")
string(JSON t SET "${endless}" level 3)
expect_replay(endless_level "${t}" 2 "endless_level.json: /level")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
