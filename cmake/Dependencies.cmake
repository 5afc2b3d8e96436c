# Every outside library the project uses, found once. scripts/deps installs them.
find_package(nlohmann_json 3.11 REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
# The sound device (engine/audio mixes on its own; SDL2_mixer is not used).
find_package(SDL2 CONFIG REQUIRED)

find_path(STB_INCLUDE_DIR stb_truetype.h PATH_SUFFIXES stb REQUIRED)
add_library(ragtag_stb INTERFACE)
target_include_directories(ragtag_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})

# ragtag_prefix_library(<target> <what> <prefix> <include folder> <header> <libraries>...): an
# interface target for static libraries that scripts/deps built into <prefix>, its headers in
# <prefix>/include/<include folder> (found by <header>), the libraries linked in the order
# given (each before the ones it calls).
function(ragtag_prefix_library target what prefix include_folder header)
  find_path(include_dir ${header} PATHS ${prefix}/include PATH_SUFFIXES ${include_folder}
    NO_DEFAULT_PATH NO_CACHE)
  if(NOT include_dir)
    message(FATAL_ERROR "${what} is missing from ${prefix}: run scripts/deps")
  endif()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${include_dir})
  foreach(lib ${ARGN})
    find_library(library ${lib} PATHS ${prefix}/lib NO_DEFAULT_PATH NO_CACHE REQUIRED)
    target_link_libraries(${target} INTERFACE ${library})
    unset(library)
  endforeach()
endfunction()

# Recast/Detour: the version the browser build has, from the same Debian source package, built
# by scripts/deps (scripts/deps-recast) into a prefix of its own, so that both builds find the
# same paths. DetourTileCache before the Detour it calls.
set(RAGTAG_RECAST_PREFIX ${PROJECT_SOURCE_DIR}/build/native-deps/prefix CACHE PATH
  "Recast/Detour built from Debian's sources (scripts/deps)")
ragtag_prefix_library(ragtag_recast "Recast/Detour" ${RAGTAG_RECAST_PREFIX} recastnavigation
  Recast.h Recast DetourTileCache Detour)

# Bullet: the browser build's source and options, built static by scripts/deps
# (scripts/deps-bullet) with flags of our own.
set(RAGTAG_BULLET_PREFIX ${PROJECT_SOURCE_DIR}/build/native-deps/prefix CACHE PATH
  "Bullet built from Debian's sources (scripts/deps)")
ragtag_prefix_library(ragtag_bullet "Bullet" ${RAGTAG_BULLET_PREFIX} bullet
  btBulletDynamicsCommon.h BulletDynamics BulletCollision LinearMath)

# The renderer is written against the OpenGL ES 3.0 header, so that nothing outside that
# subset (WebGL 2) compiles. libGLESv2 (glvnd) dispatches to whatever context is current, a
# desktop 3.3 core one included, so no loader is needed.
find_path(GLES3_INCLUDE_DIR GLES3/gl3.h REQUIRED)
find_library(GLES3_LIBRARY GLESv2 REQUIRED)
add_library(ragtag_gles3 INTERFACE)
target_include_directories(ragtag_gles3 SYSTEM INTERFACE ${GLES3_INCLUDE_DIR})
target_link_libraries(ragtag_gles3 INTERFACE ${GLES3_LIBRARY})

# The UI font, from fonts-dejavu-core.
find_file(RAGTAG_FONT_FILE DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu /usr/share/fonts/TTF
  NO_DEFAULT_PATH)
if(NOT RAGTAG_FONT_FILE)
  message(WARNING "DejaVuSans.ttf not found (fonts-dejavu-core): labels will not be drawn")
  set(RAGTAG_FONT_FILE "")
endif()
