# Script mode: cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P embed_binary_run.cmake
foreach(var INPUT OUTPUT SYMBOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_binary_run.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT EXISTS ${INPUT})
  message(FATAL_ERROR "embed_binary_run.cmake: ${INPUT} does not exist")
endif()

file(SIZE ${INPUT} size)
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes to a line keeps the generated file readable.
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")

# An empty file still needs one element for a valid array.
if(size EQUAL 0)
  set(bytes "0x00,")
endif()

file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; do not edit.
#include <cstddef>
#include <cstdint>

namespace slotio {

extern const std::uint8_t ${SYMBOL}[];
extern const std::size_t ${SYMBOL}_size;

alignas(4) const std::uint8_t ${SYMBOL}[] = {
  ${bytes}
};
const std::size_t ${SYMBOL}_size = ${size};

}  // namespace slotio
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
