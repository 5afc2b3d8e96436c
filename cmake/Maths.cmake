# One C maths library for every build, so that a battle's hash is the same natively and in the
# browser: glibc's libm and the WebAssembly one round sin, cos, atan2, exp, pow and the rest
# differently in their last bits, and a fight amplifies one bit into another winner.
#
# The browser build's libc is musl's (emscripten compiles its maths from musl's C sources and
# takes none of it from JavaScript's Math; only at -Os/-Oz would it link older forms of pow and
# log, and scripts/web builds at -O3). The native build takes the same functions from
# Debian's musl-dev: their objects, drawn out of musl's libc.a into one relocatable object
# that defines every function of libm under its standard name and nothing else. Linked into
# each program, it answers its calls, those from inline code in library headers, and those
# from the shared Bullet and Recast libraries (an executable's definitions come first).
add_library(ragtag_maths INTERFACE)
if(EMSCRIPTEN)
  return()
endif()

# Debian keeps musl's libc.a beside the host's libraries, under the musl form of its triplet.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE triplet
  OUTPUT_STRIP_TRAILING_WHITESPACE)
# clang names a vendor (x86_64-pc-linux-gnu) where Debian's folders have none.
string(REGEX REPLACE "^([^-]+)-(pc|unknown)-linux" "\\1-linux" triplet "${triplet}")
string(REGEX REPLACE "-gnu.*$" "-musl" musl_triplet "${triplet}")
find_file(RAGTAG_MUSL_LIBC libc.a PATHS /usr/lib/${musl_triplet} /usr/lib/musl/lib
  NO_DEFAULT_PATH NO_CACHE)
if(NOT RAGTAG_MUSL_LIBC)
  message(FATAL_ERROR "musl's libc.a is missing (musl-dev): run scripts/deps")
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libm.so.6
  OUTPUT_VARIABLE glibc_libm OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.so.6
  OUTPUT_VARIABLE glibc_libc OUTPUT_STRIP_TRAILING_WHITESPACE)
set(RAGTAG_MUSL_MATHS ${PROJECT_BINARY_DIR}/musl-maths/musl-maths.o)
# The object is drawn with binutils whatever the compiler: llvm-nm words its listing otherwise,
# and the object is the same for GCC's and clang's builds.
find_program(RAGTAG_GNU_NM NAMES nm REQUIRED)
find_program(RAGTAG_GNU_AR NAMES ar REQUIRED)
find_program(RAGTAG_GNU_LD NAMES ld.bfd ld REQUIRED)
find_program(RAGTAG_GNU_OBJCOPY NAMES objcopy REQUIRED)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DLIBC_A=${RAGTAG_MUSL_LIBC} -DGLIBC_LIBM=${glibc_libm}
    -DGLIBC_LIBC=${glibc_libc} -DOUT=${RAGTAG_MUSL_MATHS} -DNM=${RAGTAG_GNU_NM} -DAR=${RAGTAG_GNU_AR}
    -DLD=${RAGTAG_GNU_LD} -DOBJCOPY=${RAGTAG_GNU_OBJCOPY} -P ${CMAKE_CURRENT_LIST_DIR}/MuslMaths.cmake
  RESULT_VARIABLE maths_result)
if(NOT maths_result EQUAL 0)
  message(FATAL_ERROR "could not draw the maths functions out of ${RAGTAG_MUSL_LIBC}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RAGTAG_MUSL_LIBC}
  ${CMAKE_CURRENT_LIST_DIR}/MuslMaths.cmake)
target_link_libraries(ragtag_maths INTERFACE ${RAGTAG_MUSL_MATHS})
