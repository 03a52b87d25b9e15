# cmake -DINPUT=module.wasm -DOUTPUT=module.wasm.js -P embed.cmake: writes a
# JavaScript module whose default export is the bytes of INPUT in base64
# (RFC 4648, with padding), in lines of 128 characters joined by line
# continuations, so that the string itself has no line breaks.
file(READ ${INPUT} hex HEX)
set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
# Three bytes at a time; the last group may hold one or two.
string(REGEX MATCHALL "[0-9a-f][0-9a-f]?[0-9a-f]?[0-9a-f]?[0-9a-f]?[0-9a-f]?" groups "${hex}")
set(base64 "")
foreach(group IN LISTS groups)
  string(LENGTH "${group}" digits)
  math(EXPR v "0x${group} << (24 - 4 * ${digits})")
  set(chars "")
  foreach(shift 18 12 6 0)
    math(EXPR index "(${v} >> ${shift}) & 63")
    string(SUBSTRING "${alphabet}" ${index} 1 c)
    string(APPEND chars "${c}")
  endforeach()
  # One byte makes two characters, two bytes three; "=" pads to four.
  if(digits EQUAL 2)
    string(SUBSTRING "${chars}" 0 2 chars)
    string(APPEND chars "==")
  elseif(digits EQUAL 4)
    string(SUBSTRING "${chars}" 0 3 chars)
    string(APPEND chars "=")
  endif()
  string(APPEND base64 "${chars}")
endforeach()
string(REPEAT "." 128 line)
string(REGEX REPLACE "(${line})" "\\1\\\\\n" lines "${base64}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp
     "// ${name} in base64, written by the build (src/wasm/embed.cmake).\nexport default \"\\\n${lines}\";\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
