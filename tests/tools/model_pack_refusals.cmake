# vyzel_model_pack on bad arguments and hostile files. Arguments: PACK,
# TABLES, RUN_NET (the executables), TOOL_CASES, WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${TOOL_CASES})

function(setup)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE err
                  OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "setup failed (${rc}): ${ARGN}\n${err}")
  endif()
endfunction()

set(key 000102030405060708090a0b0c0d0e0f)
setup(${TABLES} generate --key ${key} --seed cli --encrypt enc.tables --decrypt dec.tables)
setup(${TABLES} generate --key ffeeddccbbaa99887766554433221100 --seed cli --decrypt other.tables)
setup(${RUN_NET} --write-example net.bin)
setup(${PACK} encrypt --tables enc.tables net.bin net.sealed)
file(WRITE ${WORK}/model.txt "not a net record, and not enciphered either: just some text\n")
file(WRITE ${WORK}/empty "")
file(WRITE ${WORK}/short "0123456789")
file(WRITE ${WORK}/existing "an output that is there already\n")
file(MAKE_DIRECTORY ${WORK}/folder)
file(CREATE_LINK ${WORK}/net.bin ${WORK}/net.hardlink)
file(CREATE_LINK net.bin ${WORK}/net.symlink SYMBOLIC)

set(usage "usage: vyzel_model_pack")

# What a user may get wrong on the command line.
refused("no arguments" 2 "${usage}" ${PACK})
refused("unknown mode" 2 "${usage}" ${PACK} sideways net.bin x)
refused("unknown option" 2 "${usage}" ${PACK} encrypt --tables enc.tables --bogus net.bin x)
refused("--raw when enciphering" 2 "${usage}" ${PACK} encrypt --tables enc.tables --raw net.bin x)
refused("three files" 2 "${usage}" ${PACK} encrypt --tables enc.tables net.bin x y)
refused("--key without --seed" 2 "${usage}" ${PACK} encrypt --key ${key} net.bin x)
refused("--key and --tables" 2 "${usage}" ${PACK} encrypt --key ${key} --seed s --tables enc.tables net.bin x)
refused("empty --tables" 2 "${usage}" ${PACK} encrypt --tables "" net.bin x)
refused("--tables without a value" 2 "${usage}" ${PACK} decrypt net.sealed x --tables)
refused("a bad key" 1 "the key must be 32 hex digits" ${PACK} encrypt --key 0001 --seed s net.bin x)

# Paths that cannot be read.
refused("input is a folder" 1 "cannot read folder: Is a directory" ${PACK} encrypt --tables enc.tables folder x)
refused("tables are a folder" 1 "cannot read folder: Is a directory" ${PACK} encrypt --tables folder net.bin x)
refused("decrypt tables are a folder" 1 "cannot read folder: Is a directory" ${PACK} decrypt --tables folder net.sealed x)
refused("input missing" 1 "cannot read missing: No such file or directory" ${PACK} encrypt --tables enc.tables missing x)
refused("tables missing" 1 "cannot read missing.tables: No such file or directory" ${PACK} decrypt --tables missing.tables net.sealed x)
refused("input empty" 1 "empty is empty" ${PACK} encrypt --tables enc.tables empty x)
refused("tables are no container" 1 "model.txt is not a table container" ${PACK} encrypt --tables model.txt net.bin x)

# An output that is one of the inputs, however it is spelt.
refused("output is the input" 1 "the output net.bin is the same file as the input net.bin" ${PACK} encrypt --tables enc.tables net.bin net.bin)
refused("output is the input by another path" 1 "the output ./folder/../net.bin is the same file as the input net.bin" ${PACK} encrypt --tables enc.tables net.bin ./folder/../net.bin)
refused("output is a hard link of the input" 1 "the output net.hardlink is the same file as the input net.bin" ${PACK} encrypt --tables enc.tables net.bin net.hardlink)
refused("output is a symbolic link to the input" 1 "is the same file as the input" ${PACK} encrypt --tables enc.tables net.bin net.symlink)
refused("output is the absolute input" 1 "is the same file as the input" ${PACK} decrypt --tables dec.tables net.sealed ${WORK}/net.sealed)
refused("output is the tables" 1 "the output enc.tables is the same file as the input enc.tables" ${PACK} encrypt --tables enc.tables net.bin enc.tables)
refused("output is the decrypt tables" 1 "the output dec.tables is the same file as the input dec.tables" ${PACK} decrypt --tables dec.tables net.sealed dec.tables)

# Writes that fail leave neither a partial file nor a temporary, and the
# file that was there stays as it was.
refused("output in a missing folder" 1 "cannot write nowhere/x: No such file or directory" ${PACK} encrypt --tables enc.tables net.bin nowhere/x)
refused("output is a folder" 1 "cannot write folder: Is a directory" ${PACK} encrypt --tables enc.tables net.bin folder)
refused("write cut short" 1 "cannot write existing: File too large" ${size_limited} ${PACK} encrypt --tables enc.tables net.bin existing)
refused("write cut short, deciphering" 1 "cannot write existing: File too large" ${size_limited} ${PACK} decrypt --tables dec.tables net.sealed existing)

# Tables of the wrong direction or key, and inputs that were never
# enciphered: nothing is written.
refused("encrypt container to decipher" 1 "enc.tables is an encrypt container; decrypt needs a decrypt container" ${PACK} decrypt --tables enc.tables net.sealed x)
refused("decrypt container to encipher" 1 "dec.tables is a decrypt container; encrypt needs an encrypt container" ${PACK} encrypt --tables dec.tables net.bin x)
refused("wrong key" 1 "net.sealed does not decipher to net records" ${PACK} decrypt --tables other.tables net.sealed existing)
refused("wrong key by --key" 1 "net.sealed does not decipher to net records" ${PACK} decrypt --key ffeeddccbbaa99887766554433221100 --seed cli net.sealed x)
refused("input never enciphered" 1 "net.bin does not decipher to net records" ${PACK} decrypt --tables dec.tables net.bin x)
refused("input shorter than a block" 1 "the cipher failed on short with code -2" ${PACK} decrypt --tables dec.tables short x)

# What still works beside the refusals.
accepted("help" "${usage}" ${PACK} --help)
accepted("help after a mode" "${usage}" ${PACK} decrypt --help)
accepted("right tables" "" ${PACK} decrypt --tables dec.tables net.sealed opened)
accepted("wrong key with --raw" "" ${PACK} decrypt --tables other.tables --raw net.sealed noise)
if(NOT EXISTS ${WORK}/opened OR NOT EXISTS ${WORK}/noise)
  tool_case_fail("accepted runs wrote no output")
endif()
tool_cases_finish()
file(REMOVE_RECURSE ${WORK})
