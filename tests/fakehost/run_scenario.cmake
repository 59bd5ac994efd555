# Runs one fake-host scenario in a fresh process and checks its transcript.
#
#   cmake -DHOST=<fakehost executable> -DADDON=<kiv_napi.node> -P run_scenario.cmake --
#         ARGS <host options...> EXPECT <texts...> REJECT <texts...>
#
# The host must exit with 0, every EXPECT text must occur in the transcript
# and no REJECT text may. Errors never carry a code, so " code=" is always
# rejected. In EXPECT, @KEY@ stands for the key named by the
# first call a fault hit (its "fault: ... key=" line): a test can then say
# "the message names the function whose creation failed" without naming the
# function the export table happens to register first. A fault that was
# never hit fails the scenario. In ARGS, @EMPTY_FILE@ stands for an empty
# file in a folder of its own under the temporary folder (TMPDIR, else
# /tmp), made for this run and removed after it: a scenario that opens a
# database writes there, not into the build tree, which whoever runs the
# tests may not be allowed to write.
# The texts are read straight from the command line, not through CMake
# lists, so that brackets and semicolons in them stay as they are.
set(host_args "")
set(checks_from 0)
set(after_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 1 ${last})
  set(arg "${CMAKE_ARGV${i}}")
  if(NOT after_separator)
    if(arg STREQUAL "--")
      set(after_separator TRUE)
    endif()
  elseif(arg MATCHES "^(EXPECT|REJECT)$")
    set(checks_from ${i})
    break()
  elseif(NOT arg STREQUAL "ARGS")
    list(APPEND host_args "${arg}")
  endif()
endforeach()

set(scratch "")
if(host_args MATCHES "@EMPTY_FILE@")
  set(temporary "$ENV{TMPDIR}")
  if(temporary STREQUAL "")
    set(temporary "/tmp")
  endif()
  string(RANDOM LENGTH 16 ALPHABET 0123456789abcdef nonce)
  set(scratch "${temporary}/kiv-fakehost-${nonce}")
  file(MAKE_DIRECTORY "${scratch}")
  file(WRITE "${scratch}/empty.db" "")
  list(TRANSFORM host_args REPLACE "@EMPTY_FILE@" "${scratch}/empty.db")
endif()

execute_process(COMMAND "${HOST}" "${ADDON}" ${host_args}
  OUTPUT_VARIABLE transcript ERROR_VARIABLE errors RESULT_VARIABLE status)
if(scratch)
  file(REMOVE_RECURSE "${scratch}")
endif()
message("${transcript}${errors}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the fake host ended with ${status}")
endif()

set(key "")
if(transcript MATCHES "\nfault: napi_[a-z_0-9]+ call [0-9]+ failed key=\"([^\n]*)\"\n")
  set(key "${CMAKE_MATCH_1}")
endif()

set(failures "")
if(transcript MATCHES "fault: napi_[a-z_0-9]+ never hit")
  string(APPEND failures "${CMAKE_MATCH_0}\n")
endif()
if(transcript MATCHES " code=[^\n]*")
  string(APPEND failures "an error with a code: ${CMAKE_MATCH_0}\n")
endif()
if(checks_from GREATER 0)
  foreach(i RANGE ${checks_from} ${last})
    set(text "${CMAKE_ARGV${i}}")
    if(text MATCHES "^(EXPECT|REJECT)$")
      set(mode "${text}")
      continue()
    endif()
    string(REPLACE "@KEY@" "${key}" text "${text}")
    string(FIND "${transcript}" "${text}" at)
    if(mode STREQUAL "EXPECT" AND at EQUAL -1)
      string(APPEND failures "missing: ${text}\n")
    elseif(mode STREQUAL "REJECT" AND NOT at EQUAL -1)
      string(APPEND failures "present: ${text}\n")
    endif()
  endforeach()
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
