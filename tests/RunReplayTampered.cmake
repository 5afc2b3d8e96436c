# Records a two-round session whose end state is the same whatever the rounds were, then plays
# back copies changed in one place each: every change must be caught at the first running hash
# after it (the frame and the round named), a file naming content outside the content folder
# or more frames than it recorded is refused, and the unchanged session still matches.
file(REMOVE ${OUT} ${PREFS})
execute_process(COMMAND ${RAGTAG} --headless --seed 4 --prefs ${PREFS} --record ${OUT} --script ${SCRIPT}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "recording: exit ${rc}\n${err}")
endif()
file(READ ${OUT} session)

string(JSON event_count LENGTH "${session}" events)
string(JSON check_count LENGTH "${session}" checks)
math(EXPR last_event "${event_count} - 1")
math(EXPR last_check "${check_count} - 1")

# The index of the n-th (from 1) event whose `key` is `value`.
function(find_event out key value n)
  set(seen 0)
  foreach(i RANGE ${last_event})
    string(JSON v ERROR_VARIABLE e GET "${session}" events ${i} ${key})
    if(NOT e AND v STREQUAL "${value}")
      math(EXPR seen "${seen} + 1")
      if(seen EQUAL n)
        set(${out} ${i} PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "the recording has no event ${n} with ${key} ${value}")
endfunction()

# The first recorded check after frame `frame`: what a change in that frame must be caught at.
function(check_after out frame)
  foreach(i RANGE ${last_check})
    string(JSON f GET "${session}" checks ${i} frame)
    if(f GREATER frame)
      set(${out} ${f} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no check after frame ${frame}")
endfunction()

set(failures "")
set(REPLAY_FILES ${OUT}.)
include(${CMAKE_CURRENT_LIST_DIR}/ExpectReplay.cmake)

expect_replay(clean "${session}" 0 "as recorded")

# Round 1 of 2 played with another unit: the blue unit chosen before the first tap.
find_event(i command "click UnitButton3" 1)
string(JSON frame GET "${session}" events ${i} frame)
string(JSON changed SET "${session}" events ${i} command "\"click UnitButton0\"")
check_after(at ${frame})
expect_replay(other_unit "${changed}" 1 "replay differs from the recording at frame ${at} (round 1): hash ")

# A tap of round 2 moved: the pointer's move before the last tap of the session.
find_event(i down ON 4)
math(EXPR i "${i} - 1")
string(JSON input GET "${session}" events ${i} input)
if(NOT input STREQUAL "move")
  message(FATAL_ERROR "expected the pointer's move before the tap, got ${input}")
endif()
string(JSON frame GET "${session}" events ${i} frame)
string(JSON x GET "${session}" events ${i} x)
string(REGEX REPLACE "[.].*" "" x "${x}")
math(EXPR x "${x} - 80")
string(JSON changed SET "${session}" events ${i} x ${x})
check_after(at ${frame})
expect_replay(moved_tap "${changed}" 1 "replay differs from the recording at frame ${at} (round 2): hash ")

# The session with a command inserted before the first event after `frame`.
function(insert_command out frame command)
  set(at ${event_count})
  foreach(e RANGE ${last_event})
    string(JSON f GET "${session}" events ${e} frame)
    if(f GREATER frame)
      set(at ${e})
      break()
    endif()
  endforeach()
  set(text "${session}")
  math(EXPR shifts "${event_count} - ${at}")
  foreach(k RANGE 1 ${shifts})
    math(EXPR to "${event_count} - ${k} + 1")
    math(EXPR from "${to} - 1")
    string(JSON moved GET "${text}" events ${from})
    string(JSON text SET "${text}" events ${to} "${moved}")
  endforeach()
  string(JSON text SET "${text}" events ${at} "{\"frame\": ${frame}, \"command\": \"${command}\"}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A command inserted in the middle of round 1's fight.
insert_command(changed 300 "set BattleSystem.Team1Stats[0].health 1")
check_after(at 300)
expect_replay(inserted_command "${changed}" 1 "replay differs from the recording at frame ${at} (round 1): hash ")
# One inserted where it cannot run (the result's continue button while units are placed): the
# replay has gone another way there, not the file is broken.
insert_command(changed 69 "click ButtonContinue")
expect_replay(inserted_failing_command "${changed}" 1
  "replay differs from the recording at frame 69 (round 1): the recorded 'click ButtonContinue' failed: cannot click 'ButtonContinue'")

# The recording says round 1 went on where the replay ends it.
foreach(k RANGE ${last_check})
  string(JSON ended ERROR_VARIABLE e GET "${session}" checks ${k} round_end)
  if(NOT e)
    set(c ${k})
    break()
  endif()
endforeach()
string(JSON frame GET "${session}" checks ${c} frame)
string(JSON changed REMOVE "${session}" checks ${c} round_end)
expect_replay(round_end_removed "${changed}" 1
  "replay differs from the recording at frame ${frame} (round 1): round 1 ended here in the replay, not in the recording")

# The header names content outside the content folder: refused before anything is loaded.
string(JSON changed SET "${session}" content "\"${WORK}\"")
expect_replay(content_elsewhere "${changed}" 2 "/content: '${WORK}' is outside the content folder")
string(JSON changed SET "${session}" content "\"../tests/content/bad\"")
expect_replay(content_above "${changed}" 2 "/content: '../tests/content/bad' is outside the content folder")
# A link inside the content folder of the command line that leads out of it.
set(root ${WORK}/replay-content-root)
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root})
file(CREATE_LINK ${WORK} ${root}/escape SYMBOLIC)
string(JSON changed SET "${session}" content "\"${root}/escape\"")
expect_replay(content_link_out "${changed}" 2 "/content: '${root}/escape' is outside the content folder" --content ${root})
# The game's content folder given on the command line is the one the session names.
string(JSON content GET "${session}" content)
expect_replay(content_given "${session}" 0 "as recorded" --content ${content})

# More frames than the recording holds (its checks end within a second of its last frame).
string(JSON frames GET "${session}" frames)
math(EXPR more "${frames} + 600")
string(JSON changed SET "${session}" frames ${more})
expect_replay(frames_beyond "${changed}" 2 "/frames: ${more} frames, more than the recording holds")
# A check taken out: the frame count is no longer covered.
string(JSON changed REMOVE "${session}" checks ${last_check})
expect_replay(last_check_removed "${changed}" 2 "more than the recording holds")

# Other headers: a screen of no size, a session of the format that kept only the end state.
string(JSON changed SET "${session}" screen "[0, 720]")
expect_replay(no_screen "${changed}" 2 "/screen: expected [width, height], 1 to 16384 each")
string(JSON changed SET "${session}" ragtag_session 1)
expect_replay(format_1 "${changed}" 2 "/ragtag_session: format 1 keeps only the end state")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
