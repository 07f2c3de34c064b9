# Programs for load-and-go: C sources compiled and linked for 0x02000000 with
# the host I/O library (examples/hostio), then turned into the raw image that
# slotio uploads.
#
#   slotio_target_program(<name> SOURCES <files...> [C_LIBRARY])
#
# C_LIBRARY links newlib, the toolchain's C library, with the system calls that
# take stdio to the host; without it the program is freestanding. Produces
# ${CMAKE_CURRENT_BINARY_DIR}/<name>.bin, the target <name>_program (built by
# default) and the cache variable SLOTIO_PROGRAM_<name> with the image's path.
include(${CMAKE_CURRENT_LIST_DIR}/arm_binary.cmake)
set(SLOTIO_HOSTIO_DIR ${CMAKE_CURRENT_LIST_DIR}/../examples/hostio)
# host_io_protocol.h, the request words and open flags the host shares.
set(SLOTIO_HOSTIO_PROTOCOL_DIR ${CMAKE_CURRENT_LIST_DIR}/../common)

function(slotio_target_program NAME)
  cmake_parse_arguments(ARG "C_LIBRARY" "" "SOURCES" ${ARGN})
  set(hostio ${SLOTIO_HOSTIO_DIR})
  set(sources ${hostio}/start.s ${hostio}/hostio.c ${hostio}/hostio_link.c ${ARG_SOURCES})
  set(library)
  if(ARG_C_LIBRARY)
    list(APPEND sources ${hostio}/syscalls.c)
    set(library C_LIBRARY)
  endif()
  add_arm_binary(${NAME}_program ALL ${library} SOURCES ${sources} LINKER_SCRIPT ${hostio}/program.ld
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.bin FLAGS -I${hostio} -I${SLOTIO_HOSTIO_PROTOCOL_DIR})
  set(SLOTIO_PROGRAM_${NAME} ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.bin CACHE INTERNAL "target program ${NAME}")
endfunction()
