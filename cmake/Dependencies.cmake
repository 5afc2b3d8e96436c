# Every outside library the project uses, found once. scripts/deps installs them.
find_package(nlohmann_json 3.11 REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
# The sound device (engine/audio mixes on its own; SDL2_mixer is not used).
find_package(SDL2 CONFIG REQUIRED)

find_path(STB_INCLUDE_DIR stb_truetype.h PATH_SUFFIXES stb REQUIRED)
add_library(ragtag_stb INTERFACE)
target_include_directories(ragtag_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})

# Bullet through pkg-config (its CMake config is broken on Debian).
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)

# Recast/Detour ships neither pkg-config nor CMake files: one imported target per library.
find_path(RECAST_INCLUDE_DIR Recast.h PATH_SUFFIXES recastnavigation REQUIRED)
add_library(ragtag_recast INTERFACE)
target_include_directories(ragtag_recast SYSTEM INTERFACE ${RECAST_INCLUDE_DIR})
foreach(lib Recast Detour DetourTileCache)
  find_library(RAGTAG_${lib}_LIBRARY ${lib} REQUIRED)
  target_link_libraries(ragtag_recast INTERFACE ${RAGTAG_${lib}_LIBRARY})
endforeach()
