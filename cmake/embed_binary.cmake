# embed_binary(TARGET_VAR INPUT <file> SYMBOL <name> [DEPENDS <targets...>])
# Generates, at build time, a C++ source that defines
#   const std::uint8_t slotio::<name>[]; const std::size_t slotio::<name>_size;
# from the bytes of <file>, re-generated whenever the file changes. The path
# of the generated source goes to TARGET_VAR.
function(embed_binary OUT_VAR)
  # Found from the function, not the including file: it is called from other directories too.
  set(SLOTIO_EMBED_SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_binary_run.cmake)
  cmake_parse_arguments(ARG "" "INPUT;SYMBOL" "DEPENDS" ${ARGN})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${ARG_SYMBOL}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ARG_INPUT} -DOUTPUT=${output} -DSYMBOL=${ARG_SYMBOL} -P ${SLOTIO_EMBED_SCRIPT}
    DEPENDS ${ARG_INPUT} ${SLOTIO_EMBED_SCRIPT} ${ARG_DEPENDS}
    COMMENT "Embedding ${ARG_INPUT} as ${ARG_SYMBOL}"
    VERBATIM)
  set(${OUT_VAR} ${output} PARENT_SCOPE)
endfunction()
