# cmake -DLIBC_A=musl/libc.a -DGLIBC_LIBM=libm.so.6 -DGLIBC_LIBC=libc.so.6 -DOUT=file.o
#       -DNM=nm -DAR=ar -DLD=ld -DOBJCOPY=objcopy -P MuslMaths.cmake
# Writes OUT, one relocatable object holding musl's maths: every function that both musl's
# libc.a and glibc's libm define, with the helpers they call. Only those functions stay global
# (the helpers become local), and nothing else of musl's libc comes along: members that define
# a glibc libc function outside libm (memcpy, the stack protector's handler) are left out, so
# such calls go to glibc as everywhere else.
cmake_minimum_required(VERSION 3.25)
get_filename_component(work ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${work})

# The names a library defines, as ";name;name;" for quick lookups.
function(dynamic_names library out)
  execute_process(COMMAND ${NM} -D --defined-only ${library} OUTPUT_VARIABLE text
    COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  set(names ";")
  foreach(line IN LISTS lines)
    if(line MATCHES " [TWi] ([^@ ]+)")
      string(APPEND names "${CMAKE_MATCH_1};")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
dynamic_names(${GLIBC_LIBM} libm_names)
dynamic_names(${GLIBC_LIBC} libc_names)

execute_process(COMMAND ${NM} -A -g --defined-only ${LIBC_A} OUTPUT_VARIABLE text
  ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" lines "${text}")
set(wanted "")
set(left_out "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES ":([^:]+):[0-9a-f]* ([A-Za-z]) (.+)$")
    continue()
  endif()
  set(member ${CMAKE_MATCH_1})
  set(type ${CMAKE_MATCH_2})
  set(name ${CMAKE_MATCH_3})
  string(FIND "${libm_names}" ";${name};" in_libm)
  if(in_libm GREATER -1)
    if(type MATCHES "[TW]")
      list(APPEND wanted ${name})
    endif()
  else()
    string(FIND "${libc_names}" ";${name};" in_libc)
    if(in_libc GREATER -1)
      list(APPEND left_out ${member})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES wanted)
list(REMOVE_DUPLICATES left_out)
list(LENGTH wanted count)
if(count LESS 100)
  message(FATAL_ERROR "${LIBC_A}: only ${count} maths functions found")
endif()

# The archive without the left-out members, then the linker's own pick of what the wanted
# functions need from it.
set(archive ${work}/maths-source.a)
file(COPY_FILE ${LIBC_A} ${archive})
execute_process(COMMAND ${AR} d ${archive} ${left_out} COMMAND_ERROR_IS_FATAL ANY)
set(undefined "")
foreach(name IN LISTS wanted)
  list(APPEND undefined -u ${name})
endforeach()
execute_process(COMMAND ${LD} -r -o ${work}/maths-all.o ${undefined} ${archive}
  COMMAND_ERROR_IS_FATAL ANY)
list(JOIN wanted "\n" keep)
file(WRITE ${work}/maths-functions.txt "${keep}\n")
execute_process(COMMAND ${OBJCOPY} --keep-global-symbols=${work}/maths-functions.txt
  ${work}/maths-all.o ${OUT} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${archive} ${work}/maths-all.o)
