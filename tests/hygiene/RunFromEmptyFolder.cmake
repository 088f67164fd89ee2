# Runs a test program (PROGRAM, with GTEST_FILTER) from an empty folder (SCRATCH) and fails when
# it fails or leaves anything there: what a suite writes for a person to look at goes to its build
# folder, wherever it is run from.
#   cmake -DPROGRAM=... -DGTEST_FILTER=... -DSCRATCH=... -P RunFromEmptyFolder.cmake
foreach(_var PROGRAM GTEST_FILTER SCRATCH)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "RunFromEmptyFolder.cmake needs -D${_var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${PROGRAM}" "--gtest_filter=${GTEST_FILTER}" WORKING_DIRECTORY "${SCRATCH}"
                RESULT_VARIABLE _status OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_filter=${GTEST_FILTER} failed (${_status}):\n${_output}")
endif()
file(GLOB_RECURSE _left RELATIVE "${SCRATCH}" "${SCRATCH}/*")
if(_left)
  string(REPLACE ";" ", " _left "${_left}")
  message(FATAL_ERROR "${PROGRAM} --gtest_filter=${GTEST_FILTER} wrote into the folder it ran from: ${_left}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "${GTEST_FILTER}: nothing written into the folder it ran from")
