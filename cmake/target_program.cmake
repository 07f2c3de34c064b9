# Programs for the target machine, built with its ARM toolchain through the
# one ARM recipe (arm_binary.cmake). In the source tree and in the installed
# kit alike (the kit's slotio-config.cmake points SLOTIO_HOSTIO_DIR and
# SLOTIO_CARTRIDGE_DIR at its own copies before it includes this file).
#
#   slotio_target_program(<name> SOURCES <files...> [C_LIBRARY])
#
# A program for load-and-go: linked for 0x02000000 with the host I/O library
# (hostio.h), turned into the raw image that slotio uploads. C_LIBRARY links
# newlib, the toolchain's C library, with the system calls that take stdio to
# the host; without it the program is freestanding.
#
#   slotio_cartridge_program(<name> SOURCES <files...> [FLAGS <flags...>])
#
# A program for the cartridge ROM at 0x08000000: the start-up with the header
# the monitor's ROM detection looks for, then main; freestanding, with no
# variables in RAM. The firmware starts it when nothing boots the target
# through the cable (tethra-sim boot-cartridge).
#
# Each produces ${CMAKE_CURRENT_BINARY_DIR}/<name>.bin, the target
# <name>_program (built by default) and the cache variable
# SLOTIO_PROGRAM_<name> with the image's path.
include(${CMAKE_CURRENT_LIST_DIR}/arm_binary.cmake)
if(NOT SLOTIO_HOSTIO_DIR)
  set(SLOTIO_HOSTIO_DIR ${CMAKE_CURRENT_LIST_DIR}/../examples/hostio)
endif()
# host_io_protocol.h, the request words and open flags the host shares.
if(NOT SLOTIO_HOSTIO_PROTOCOL_DIR)
  set(SLOTIO_HOSTIO_PROTOCOL_DIR ${CMAKE_CURRENT_LIST_DIR}/../common)
endif()
if(NOT SLOTIO_CARTRIDGE_DIR)
  set(SLOTIO_CARTRIDGE_DIR ${CMAKE_CURRENT_LIST_DIR}/../examples/cart_picture)
endif()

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

function(slotio_cartridge_program NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;FLAGS" ${ARGN})
  set(cartridge ${SLOTIO_CARTRIDGE_DIR})
  add_arm_binary(${NAME}_program ALL SOURCES ${cartridge}/start.s ${ARG_SOURCES}
    LINKER_SCRIPT ${cartridge}/cartridge.ld OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.bin FLAGS ${ARG_FLAGS})
  set(SLOTIO_PROGRAM_${NAME} ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.bin CACHE INTERNAL "cartridge program ${NAME}")
endfunction()
