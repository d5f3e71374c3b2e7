# Shared by the command-line tests: runs a command line as a user would and
# checks its exit status, its message and that the work folder is left as
# it was. Include it after setting WORK; call tool_cases_finish() last.

set(tool_case_failures "")

# Every entry under WORK with the hash of each file, one per line.
function(tool_case_snapshot out)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${WORK} ${WORK}/*)
  list(SORT entries)
  set(s "")
  foreach(e IN LISTS entries)
    if(IS_SYMLINK ${WORK}/${e})
      file(READ_SYMLINK ${WORK}/${e} target)
      string(APPEND s "${e} -> ${target}\n")
    elseif(IS_DIRECTORY ${WORK}/${e})
      string(APPEND s "${e}/\n")
    else()
      file(SHA256 ${WORK}/${e} h)
      string(APPEND s "${e} ${h}\n")
    endif()
  endforeach()
  set(${out} "${s}" PARENT_SCOPE)
endfunction()

function(tool_case_fail text)
  set(tool_case_failures "${tool_case_failures}${text}\n" PARENT_SCOPE)
endfunction()

# refused(<what> <status> <message regex> <command...>): the command exits
# with <status>, its standard error matches <message regex>, and no file in
# WORK is new, changed or gone: nothing partial is left and nothing is
# overwritten.
macro(refused what status regex)
  tool_case_snapshot(_before)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE _rc
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  tool_case_snapshot(_after)
  if(NOT "${_rc}" STREQUAL "${status}")
    tool_case_fail("${what}: exit status ${_rc}, expected ${status}; stderr: ${_err}")
  elseif(NOT "${_err}" MATCHES "${regex}")
    tool_case_fail("${what}: stderr '${_err}' does not match '${regex}'")
  elseif(NOT _before STREQUAL _after)
    tool_case_fail("${what}: the work folder changed\nbefore:\n${_before}after:\n${_after}")
  endif()
endmacro()

# accepted(<what> <output regex> <command...>): the command succeeds and its
# standard output matches <output regex>.
macro(accepted what regex)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE _rc
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT "${_rc}" STREQUAL "0")
    tool_case_fail("${what}: exit status ${_rc}, expected 0; stderr: ${_err}")
  elseif(NOT "${_out}" MATCHES "${regex}")
    tool_case_fail("${what}: stdout '${_out}' does not match '${regex}'")
  endif()
endmacro()

# The command under a file-size limit of 4 blocks, so that writing more
# fails part-way (a write of a full disk looks the same to the tool).
set(size_limited sh -c "ulimit -f 4 && exec \"$@\"" sh)

function(tool_cases_finish)
  if(tool_case_failures)
    message(FATAL_ERROR "${tool_case_failures}")
  endif()
endfunction()
