# Include roots made by the build. Every header is spelt from the project root
# ("engine/physics/Physics.h"), but no target has the project root on its include path: a
# target sees the roots of the targets it links, and each root holds links to those headers
# only that the target publishes. So a target that does not name an engine area cannot include
# that area's headers, and a header an area keeps out of its public set (the side that speaks
# to a backend library) reaches only the targets given its private root.
set(RAGTAG_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
# Made afresh by every configure, so that a header moved out of a public set is gone from it.
file(REMOVE_RECURSE ${RAGTAG_INCLUDE_DIR})

# ragtag_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <folder> [RECURSE] [ONLY <name>...]
#                [EXCEPT <name>...])
# Gives <target> a root with the headers of <folder> (from the project root): every *.h in it
# (in its subfolders too with RECURSE), or only the named ones, less the EXCEPT ones.
function(ragtag_headers target scope folder)
  cmake_parse_arguments(arg "RECURSE" "" "ONLY;EXCEPT" ${ARGN})
  string(TOLOWER ${scope} kind)
  set(root ${RAGTAG_INCLUDE_DIR}/${target}.${kind})
  set(headers)
  if(arg_ONLY)
    foreach(name ${arg_ONLY})
      if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder}/${name})
        message(FATAL_ERROR "ragtag_headers(${target}): no header ${folder}/${name}")
      endif()
      list(APPEND headers ${PROJECT_SOURCE_DIR}/${folder}/${name})
    endforeach()
  elseif(arg_RECURSE)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  else()
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  endif()
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    if(name IN_LIST arg_EXCEPT)
      continue()
    endif()
    file(RELATIVE_PATH spelt ${PROJECT_SOURCE_DIR} ${header})
    get_filename_component(dir ${root}/${spelt} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${header} ${root}/${spelt} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
