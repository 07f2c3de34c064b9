# add_arm_fixture(NAME src.s [LINK_ADDR 0x02000000])
# Assembles a small ARM program (ARM7TDMI) and links it at LINK_ADDR into a flat
# binary, ${CMAKE_CURRENT_BINARY_DIR}/NAME.bin. Creates the target NAME and sets
# NAME_BIN in the caller's scope to the binary's path.
function(add_arm_fixture name src)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "LINK_ADDR" "")
  if(NOT ARG_LINK_ADDR)
    set(ARG_LINK_ADDR 0x02000000)
  endif()
  get_filename_component(source ${src} ABSOLUTE)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(
    OUTPUT ${base}.bin
    COMMAND arm-none-eabi-as -mcpu=arm7tdmi --fatal-warnings -o ${base}.o ${source}
    COMMAND arm-none-eabi-ld --fatal-warnings -e ${ARG_LINK_ADDR} -Ttext=${ARG_LINK_ADDR} -o ${base}.elf ${base}.o
    COMMAND arm-none-eabi-objcopy -O binary ${base}.elf ${base}.bin
    DEPENDS ${source}
    COMMENT "Assembling ARM fixture ${name}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${base}.bin)
  set(${name}_BIN ${base}.bin PARENT_SCOPE)
endfunction()
