# Builds the wave library's tests in a ThreadSanitizer tree (TREE, configured once from
# ROOT) and runs them there: the streams, the controller and terminate run on three threads.
# Any report of ThreadSanitizer fails the run.
if(NOT EXISTS "${TREE}/build.ninja")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${ROOT} -B ${TREE} -G Ninja -DNV_TSAN=ON
                          -DNV_SANITIZE=OFF -DNV_BENCH=OFF
                  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring ${TREE} failed:\n${log}")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE} --target test_ostrel32
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building test_ostrel32 in ${TREE} failed:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
                        ${TREE}/tests/ostrel32/test_ostrel32
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "test_ostrel32 under ThreadSanitizer ended with ${rc}:\n${log}")
endif()
string(REGEX MATCH "\\[  PASSED  \\] [0-9]+ tests?" passed "${log}")
message(STATUS "ThreadSanitizer: ${passed}")
