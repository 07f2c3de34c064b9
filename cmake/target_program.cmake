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
set(SLOTIO_HOSTIO_DIR ${CMAKE_CURRENT_LIST_DIR}/../examples/hostio)

function(slotio_target_program NAME)
  cmake_parse_arguments(ARG "C_LIBRARY" "" "SOURCES" ${ARGN})
  set(hostio ${SLOTIO_HOSTIO_DIR})
  set(sources ${hostio}/start.s ${hostio}/hostio.c ${hostio}/hostio_link.c ${ARG_SOURCES})
  set(flags -marm -mcpu=arm7tdmi -Os -std=c11 -Wall -Wextra -Werror -ffunction-sections -fdata-sections
            -I${hostio} -nostartfiles -T ${hostio}/program.ld -Wl,--gc-sections)
  if(ARG_C_LIBRARY)
    list(APPEND sources ${hostio}/syscalls.c)
  else()
    list(APPEND flags -ffreestanding -nostdlib)
  endif()
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.elf)
  set(image ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.bin)
  add_custom_command(
    OUTPUT ${image}
    COMMAND arm-none-eabi-gcc ${flags} ${sources} -lgcc -o ${elf}
    COMMAND arm-none-eabi-objcopy -O binary ${elf} ${image}
    DEPENDS ${sources} ${hostio}/hostio.h ${hostio}/hostio_link.h ${hostio}/program.ld
            ${hostio}/../display/background.h
    COMMENT "Building the target program ${NAME}.bin"
    VERBATIM)
  add_custom_target(${NAME}_program ALL DEPENDS ${image})
  set(SLOTIO_PROGRAM_${NAME} ${image} CACHE INTERNAL "target program ${NAME}")
endfunction()
