# The one recipe that turns ARM sources into a raw image for the target
# machine's ARM7TDMI: every source compiled on its own (C, C++ or assembly),
# linked in the order given, the ELF copied out into the flat binary.
#
#   add_arm_binary(<name>
#     SOURCES <file>...              .c, .cpp, .s or .S
#     LINK_ADDRESS <address> | LINKER_SCRIPT <file>
#     [OUTPUT <file>]                the image; default ${CMAKE_CURRENT_BINARY_DIR}/<name>.bin
#     [FLAGS <flag>...]              more compile flags: -I, -D, warnings, code generation
#     [LINK_FLAGS <flag>...]         more link flags
#     [C_LIBRARY]                    link newlib, the toolchain's C library; without it
#                                    the binary is freestanding (-ffreestanding -nostdlib)
#     [DEPENDS <file>...]            files the sources take in that no depfile names
#                                    (an assembly .incbin)
#     [SYMBOLS <file>]               also write the ELF's symbol table there (nm)
#     [ALL])                         built by the default build target
#
# LINK_ADDRESS links the text at that address and starts there, for a program
# of one section; LINKER_SCRIPT says where everything goes, and the sections
# that nothing the script keeps refers to are dropped. Every binary gets the
# same base flags: ARM state, -Os, warnings as errors, a section per function
# and per object; C11 for C; C++20 without exceptions, RTTI, guarded statics
# or unwind tables for C++. Creates the target <name>, and sets <name>_BIN (the image) and
# <name>_ELF (the linked ELF, ${CMAKE_CURRENT_BINARY_DIR}/<name>.elf) in the
# caller's scope.
include_guard(GLOBAL)

find_program(ARM_GCC arm-none-eabi-gcc REQUIRED)
find_program(ARM_GXX arm-none-eabi-g++ REQUIRED)
find_program(ARM_OBJCOPY arm-none-eabi-objcopy REQUIRED)
find_program(ARM_NM arm-none-eabi-nm REQUIRED)

function(add_arm_binary name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "C_LIBRARY;ALL" "LINK_ADDRESS;LINKER_SCRIPT;OUTPUT;SYMBOLS"
                        "SOURCES;FLAGS;LINK_FLAGS;DEPENDS")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "add_arm_binary(${name}): no SOURCES")
  endif()
  if((arg_LINK_ADDRESS AND arg_LINKER_SCRIPT) OR (NOT arg_LINK_ADDRESS AND NOT arg_LINKER_SCRIPT))
    message(FATAL_ERROR "add_arm_binary(${name}): give one of LINK_ADDRESS and LINKER_SCRIPT")
  endif()
  set(image ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
  if(arg_OUTPUT)
    set(image ${arg_OUTPUT})
  endif()
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(object_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_objects)
  file(MAKE_DIRECTORY ${object_dir})

  # Set here, not beside the find_program calls: the file is read once, and
  # variables set at its top would reach only the first directory reading it.
  set(code_flags -Os -Wall -Wextra -Werror -ffunction-sections -fdata-sections)
  set(c_flags ${code_flags} -std=c11)
  set(cxx_flags ${code_flags} -std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics
                -fno-asynchronous-unwind-tables -fno-unwind-tables)
  set(asm_flags -Wa,--fatal-warnings)
  set(common_flags -marm -mcpu=arm7tdmi)
  if(NOT arg_C_LIBRARY)
    list(APPEND common_flags -ffreestanding -nostdlib)
  endif()
  set(link_driver ${ARM_GCC})
  set(objects)
  foreach(source IN LISTS arg_SOURCES)
    get_filename_component(source ${source} ABSOLUTE)
    # The object's name keeps the source's path, so that two sources of one
    # name in different directories do not meet.
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    string(REPLACE "../" "up_" relative ${relative})
    string(REPLACE "/" "_" object_name ${relative})
    set(object ${object_dir}/${object_name}.o)
    if(source MATCHES "\\.cpp$")
      set(compiler ${ARM_GXX})
      set(language_flags ${cxx_flags})
      set(link_driver ${ARM_GXX})
    elseif(source MATCHES "\\.c$")
      set(compiler ${ARM_GCC})
      set(language_flags ${c_flags})
    elseif(source MATCHES "\\.[sS]$")
      set(compiler ${ARM_GCC})
      set(language_flags ${asm_flags})
    else()
      message(FATAL_ERROR "add_arm_binary(${name}): ${source} is not C, C++ or assembly")
    endif()
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${compiler} ${common_flags} ${language_flags} ${arg_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source} ${arg_DEPENDS}
      DEPFILE ${object}.d
      COMMENT "Compiling ARM ${relative}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  if(arg_LINKER_SCRIPT)
    get_filename_component(script ${arg_LINKER_SCRIPT} ABSOLUTE)
    set(placement -T ${script} -Wl,--gc-sections)
    set(placement_depends ${script})
  else()
    # One section from a numeric entry: no symbol to keep sections from, and
    # nothing to drop.
    set(placement -Wl,-Ttext=${arg_LINK_ADDRESS} -Wl,-e,${arg_LINK_ADDRESS})
    set(placement_depends)
  endif()
  set(outputs ${image} ${elf})
  set(symbols_command)
  if(arg_SYMBOLS)
    list(APPEND outputs ${arg_SYMBOLS})
    set(symbols_command COMMAND ${ARM_NM} ${elf} > ${arg_SYMBOLS})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${link_driver} ${common_flags} -nostartfiles -Wl,--fatal-warnings ${placement}
            ${arg_LINK_FLAGS} ${objects} -lgcc -o ${elf}
    COMMAND ${ARM_OBJCOPY} -O binary ${elf} ${image}
    ${symbols_command}
    DEPENDS ${objects} ${placement_depends}
    COMMENT "Linking the ARM binary ${name}"
    VERBATIM)
  if(arg_ALL)
    add_custom_target(${name} ALL DEPENDS ${outputs})
  else()
    add_custom_target(${name} DEPENDS ${outputs})
  endif()
  set(${name}_BIN ${image} PARENT_SCOPE)
  set(${name}_ELF ${elf} PARENT_SCOPE)
endfunction()
