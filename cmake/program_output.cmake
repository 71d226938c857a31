# cmake -DPROGRAM=... -DOPTION=... -DOUTPUT=... -P program_output.cmake: the program's output for
# one option, written to a file; a program that fails leaves no file.
execute_process(COMMAND ${PROGRAM} ${OPTION} OUTPUT_FILE ${OUTPUT}.part RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "${PROGRAM} ${OPTION} failed: ${status}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
