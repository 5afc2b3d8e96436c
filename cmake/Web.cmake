# The browser build (scripts/web, under emcmake): the same targets as Dependencies.cmake, made
# from the prefix that scripts/web-deps builds from Debian's sources, the header-only packages
# of the host and emscripten's own GL headers.
set(RAGTAG_WEB_PREFIX ${PROJECT_SOURCE_DIR}/build/web-deps/prefix CACHE PATH
  "Bullet, SDL2 and Recast/Detour built for WebAssembly (scripts/deps --web)")
foreach(lib BulletDynamics BulletCollision LinearMath Recast Detour DetourTileCache SDL2)
  if(NOT EXISTS ${RAGTAG_WEB_PREFIX}/lib/lib${lib}.a)
    message(FATAL_ERROR "${RAGTAG_WEB_PREFIX}/lib/lib${lib}.a is missing: run scripts/deps --web")
  endif()
endforeach()

# C++ exceptions as WebAssembly exceptions (content errors are exceptions); no threads.
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)
# A battle's hash must stay the native one (scripts/web-check compares them): no -ffast-math,
# no relaxed SIMD, and no -msimd128 either (README "The browser build's speed": its few per
# cent are within the spread, and vectorised, Bullet's own GJK already plays another battle).
# WebAssembly has no fused multiply-add to contract into; -ffp-contract=off says so for good,
# as for the native Bullet.
add_compile_options(-ffp-contract=off)
# Emscripten's platform file has no whole-archive feature; its linker is lld, which does.
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE
  "LINKER:--whole-archive" "<LINK_ITEM>" "LINKER:--no-whole-archive")
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)

# The host's header-only packages, each through a folder of its own: the host's /usr/include
# itself must never reach the WebAssembly compiler.
set(host_include ${PROJECT_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${host_include})
file(CREATE_LINK /usr/include/nlohmann ${host_include}/nlohmann SYMBOLIC)
if(NOT EXISTS ${host_include}/nlohmann/json.hpp)
  message(FATAL_ERROR "/usr/include/nlohmann is missing (nlohmann-json3-dev)")
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${host_include})
find_path(STB_INCLUDE_DIR stb_truetype.h PATHS /usr/include/stb NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(ragtag_stb INTERFACE)
target_include_directories(ragtag_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})
add_library(Threads::Threads INTERFACE IMPORTED)

set(lib ${RAGTAG_WEB_PREFIX}/lib)
add_library(ragtag_bullet INTERFACE)
target_include_directories(ragtag_bullet SYSTEM INTERFACE ${RAGTAG_WEB_PREFIX}/include/bullet)
target_link_libraries(ragtag_bullet INTERFACE
  ${lib}/libBulletDynamics.a ${lib}/libBulletCollision.a ${lib}/libLinearMath.a)
add_library(ragtag_recast INTERFACE)
target_include_directories(ragtag_recast SYSTEM INTERFACE
  ${RAGTAG_WEB_PREFIX}/include/recastnavigation)
target_link_libraries(ragtag_recast INTERFACE
  ${lib}/libRecast.a ${lib}/libDetourTileCache.a ${lib}/libDetour.a)
add_library(SDL2::SDL2 INTERFACE IMPORTED)
target_include_directories(SDL2::SDL2 SYSTEM INTERFACE ${RAGTAG_WEB_PREFIX}/include/SDL2)
target_link_libraries(SDL2::SDL2 INTERFACE ${lib}/libSDL2.a)
# WebGL 2 through emscripten's GLES3 headers, which its compiler finds by itself.
add_library(ragtag_gles3 INTERFACE)
target_link_options(ragtag_gles3 INTERFACE -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2)

# The UI font goes into the page's files (app/CMakeLists.txt).
find_file(RAGTAG_FONT_FILE DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu
  /usr/share/fonts/TTF NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
