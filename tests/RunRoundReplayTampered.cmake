# Plays a sandbox round placed by taps and saves its replay in the user data folder; the file
# must replay to the recorded end headless and in the window (the offscreen driver), and
# copies damaged in one place each must be refused (exit 2, naming the file and the JSON
# path) or reported as differing (exit 1, saying where).
set(dir ${WORK}/round-replay)
file(REMOVE_RECURSE ${dir})
execute_process(COMMAND ${RAGTAG} --headless --prefs ${dir}/prefs.json --script ${SCRIPT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(saved ${dir}/replays/last-round.json)
if(NOT rc EQUAL 0 OR NOT EXISTS ${saved})
  message(FATAL_ERROR "recording: exit ${rc}\n${out}${err}")
endif()
file(READ ${saved} round)
# --replay-out puts it elsewhere, the same round.
execute_process(COMMAND ${RAGTAG} --headless --prefs ${dir}/prefs.json --replay-out ${dir}/out.json
  --script ${SCRIPT} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${dir}/out.json)
  message(FATAL_ERROR "recording with --replay-out: exit ${rc}\n${out}${err}")
endif()
file(READ ${dir}/out.json elsewhere)
if(NOT elsewhere STREQUAL round)
  message(FATAL_ERROR "--replay-out wrote another round:\n${elsewhere}")
endif()

set(failures "")
set(REPLAY_FILES ${dir}/)
include(${CMAKE_CURRENT_LIST_DIR}/ExpectReplay.cmake)

expect_replay(clean "${round}" 0 "replay matched")
expect_window_replay(window "${round}" 0 "replay matched")

expect_replay(bad_json "{\"ragtag_round\": 1, \"setup\": " 2 "bad_json.json: /: not valid JSON")
string(JSON t SET "${round}" ragtag_round 2)
expect_replay(other_format "${t}" 2 "other_format.json: /ragtag_round: unknown format")
expect_replay(session_format "{\"ragtag_session\": 1}" 2 "/ragtag_session: format 1")
string(JSON t SET "${round}" setup blue 0 unit "\"Nobody\"")
expect_replay(unknown_unit "${t}" 1 "Nobody")
string(JSON t SET "${round}" setup blue 0 unit "\"Titan\"")
expect_replay(changed_unit "${t}" 1 "at frame 0: the armies stood otherwise at the start")
string(JSON t SET "${round}" setup red 0 x 7.5)
expect_replay(changed_point "${t}" 1 "at frame 0: the armies stood otherwise at the start")
string(JSON t SET "${round}" setup red 0 x 40)
expect_replay(point_outside "${t}" 1 "stands outside its area")
string(JSON t SET "${round}" checks 1 state "\"0123456789abcdef\"")
expect_replay(changed_hash "${t}" 1 "at frame 120: hash")
string(JSON t SET "${round}" random increment "\"0123456789abcdee\"")
expect_replay(even_increment "${t}" 2 "even_increment.json: /random/increment: must be odd")
string(JSON t REMOVE "${round}" checks 0)
expect_replay(missing_check "${t}" 2 "missing_check.json: /checks")
string(JSON t SET "${round}" placing 0 unit 9)
expect_replay(placing_unknown "${t}" 2 "placing_unknown.json: /placing/0/unit")
string(JSON t REMOVE "${round}" setup red)
expect_replay(no_red "${t}" 2 "no_red.json")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
