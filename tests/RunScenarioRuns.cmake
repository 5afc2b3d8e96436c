# Runs the scripts of one folder in name order, each in a process of its own, on one shared
# preference file (fresh before the first): what one run saves, the next one starts from.
file(REMOVE ${PREFS})
get_filename_component(prefs_dir ${PREFS} DIRECTORY)
file(MAKE_DIRECTORY ${prefs_dir})
file(GLOB scripts ${FOLDER}/*.script)
list(SORT scripts)
list(LENGTH scripts count)
if(count LESS 2)
  message(FATAL_ERROR "${FOLDER}: expected at least two scripts, found ${count}")
endif()
foreach(script ${scripts})
  execute_process(COMMAND ${RAGTAG} --headless --seed 1 --prefs ${PREFS} --script ${script}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${script}: exit ${rc}, expected 0")
  endif()
endforeach()
