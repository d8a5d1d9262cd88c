# Runs norvane-cli with ARGS (words separated by blanks) and compares its standard output
# with the file EXPECTED.
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${CLI} ${args} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(READ ${EXPECTED} want)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "norvane-cli ${ARGS} exited with ${rc}")
endif()
if(NOT out STREQUAL want)
  message(FATAL_ERROR "norvane-cli ${ARGS} printed:\n${out}\nexpected:\n${want}")
endif()
