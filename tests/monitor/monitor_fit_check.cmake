# Links a stand-in monitor of a chosen size with the monitor's own linker
# script, and checks that the link fails exactly when the block the loader
# moves (code, constants and variables) is larger than 16 KB.
#
#   cmake -DTARGET_CXX=... -DLINKER_SCRIPT=... -DWORK_DIR=... -P monitor_fit_check.cmake
file(MAKE_DIRECTORY ${WORK_DIR})

# Returns in OUT the link's result and in LOG its output.
function(link_stand_in NAME CODE_BYTES BSS_BYTES OUT LOG)
  set(source ${WORK_DIR}/${NAME}.s)
  file(WRITE ${source}
    "    .section .text.entry, \"ax\"\n"
    "    .global _start\n"
    "_start:\n"
    "    .space ${CODE_BYTES}\n"
    "    .section .bss.variables, \"aw\", %nobits\n"
    "    .space ${BSS_BYTES}\n")
  execute_process(
    COMMAND ${TARGET_CXX} -marm -mcpu=arm7tdmi -nostdlib -T ${LINKER_SCRIPT} ${source} -o ${WORK_DIR}/${NAME}.elf
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${OUT} ${result} PARENT_SCOPE)
  set(${LOG} "${output}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(case IN ITEMS "exactly_16k;16384;0;fits" "code_over_by_one;16385;0;too_large"
                      "variables_push_it_over;12288;4100;too_large" "small;1024;64;fits")
  list(GET case 0 name)
  list(GET case 1 code)
  list(GET case 2 bss)
  list(GET case 3 expect)
  link_stand_in(${name} ${code} ${bss} result log)
  if(expect STREQUAL "fits" AND NOT result EQUAL 0)
    string(APPEND failures "${name}: expected the link to succeed, got: ${log}\n")
  elseif(expect STREQUAL "too_large")
    if(result EQUAL 0)
      string(APPEND failures "${name}: expected the link to fail, it succeeded\n")
    elseif(NOT log MATCHES "monitor code does not fit the 16 KB that the loader moves")
      string(APPEND failures "${name}: the link failed for another reason: ${log}\n")
    endif()
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
