# Runs the table generator and the packer as a user would. Arguments: PACK,
# TABLES, RUN_NET (the three executables), BUILTIN_ENCRYPT (may be empty),
# WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${err}")
  endif()
endfunction()

# Models: two net-record files (plain and quantised weights), and, read
# back with --raw, a text file whose length is no multiple of 16 and a
# large binary file (a table container serves).
run(${RUN_NET} --write-example ${WORK}/net.bin)
run(${RUN_NET} --write-example ${WORK}/net_quantized.bin --quantized)
string(REPEAT "0123456789abcdef" 62 text)
file(WRITE ${WORK}/model.txt "${text}tail!")
set(key 000102030405060708090a0b0c0d0e0f)
run(${TABLES} generate --key ${key} --seed cli --encrypt ${WORK}/enc.tables --decrypt ${WORK}/dec.tables)

# The encrypt container is readable by its owner only.
execute_process(COMMAND stat -c %a ${WORK}/enc.tables OUTPUT_VARIABLE mode
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT mode STREQUAL "600")
  message(FATAL_ERROR "the encrypt container has mode ${mode}")
endif()

foreach(model ${WORK}/net.bin ${WORK}/net_quantized.bin ${WORK}/dec.tables ${WORK}/model.txt)
  set(raw "")
  if(NOT model MATCHES "net")
    set(raw --raw)
  endif()
  file(SIZE ${model} size)
  run(${PACK} encrypt --tables ${WORK}/enc.tables ${model} ${WORK}/sealed)
  run(${PACK} decrypt --tables ${WORK}/dec.tables ${raw} ${WORK}/sealed ${WORK}/opened)
  run(${PACK} decrypt --key ${key} --seed cli ${raw} ${WORK}/sealed ${WORK}/opened_by_key)
  file(SIZE ${WORK}/sealed sealed_size)
  math(EXPR padded "(${size} + 15) / 16 * 16")
  if(NOT sealed_size EQUAL padded)
    message(FATAL_ERROR "${model}: sealed ${sealed_size} bytes, expected ${padded}")
  endif()
  file(READ ${model} want HEX)
  file(READ ${WORK}/opened got HEX)
  file(READ ${WORK}/opened_by_key got_by_key HEX)
  file(READ ${WORK}/sealed sealed HEX)
  math(EXPR pad_hex "(${padded} - ${size}) * 2")
  string(REPEAT "0" ${pad_hex} zeros)
  if(NOT got STREQUAL "${want}${zeros}" OR NOT got_by_key STREQUAL got)
    message(FATAL_ERROR "${model}: the round trip changed the model")
  endif()
  if(sealed STREQUAL got)
    message(FATAL_ERROR "${model}: nothing was enciphered")
  endif()
endforeach()

# Deciphering with the wrong tables gives something else; --raw writes it.
run(${TABLES} generate --key ffeeddccbbaa99887766554433221100 --seed cli --decrypt ${WORK}/other.tables)
run(${PACK} decrypt --tables ${WORK}/other.tables --raw ${WORK}/sealed ${WORK}/wrong)
file(READ ${WORK}/wrong wrong HEX)
if(wrong STREQUAL got)
  message(FATAL_ERROR "other tables deciphered the model")
endif()

# The defaults: the build's encrypt container and the built-in tables.
if(BUILTIN_ENCRYPT)
  run(${PACK} encrypt ${WORK}/net.bin ${WORK}/sealed_builtin)
  run(${PACK} decrypt ${WORK}/sealed_builtin ${WORK}/opened_builtin)
  file(READ ${WORK}/net.bin want HEX)
  file(READ ${WORK}/opened_builtin got HEX)
  string(LENGTH "${want}" want_length)
  string(SUBSTRING "${got}" 0 ${want_length} got_model)
  string(SUBSTRING "${got}" ${want_length} -1 got_pad)
  if(NOT got_model STREQUAL want OR NOT got_pad MATCHES "^(00)*$")
    message(FATAL_ERROR "built-in tables: the round trip changed the model")
  endif()
endif()

# Replacing an existing output is the normal case: it is replaced whole.
file(WRITE ${WORK}/replaced "an older file, longer than the new one ${text}${text}")
run(${PACK} encrypt --tables ${WORK}/enc.tables ${WORK}/net.bin ${WORK}/replaced)
file(SIZE ${WORK}/replaced replaced_size)
file(SIZE ${WORK}/net.bin net_size)
math(EXPR net_padded "(${net_size} + 15) / 16 * 16")
if(NOT replaced_size EQUAL net_padded)
  message(FATAL_ERROR "the replaced output holds ${replaced_size} bytes")
endif()
run(${PACK} decrypt --tables ${WORK}/dec.tables ${WORK}/replaced ${WORK}/reopened)
file(REMOVE_RECURSE ${WORK})
