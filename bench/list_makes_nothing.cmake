# SPDX-License-Identifier: MIT
# Listing a benchmark program's benchmarks writes no walk, neither in the build folder nor in /tmp.
# cmake -DPROGRAM=path -DDATA=walk-folder -P list_makes_nothing.cmake
set(places ${DATA} ${DATA}/* /tmp/pathplot-bench* /tmp/*walk*)
file(GLOB before LIST_DIRECTORIES true ${places})
execute_process(COMMAND ${PROGRAM} --benchmark_list_tests RESULT_VARIABLE status
                OUTPUT_VARIABLE listing)
file(GLOB after LIST_DIRECTORIES true ${places})
if(NOT status EQUAL 0 OR listing STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --benchmark_list_tests: status ${status}, listing:\n${listing}")
endif()
if(NOT before STREQUAL after)
  message(FATAL_ERROR "listing made files: before ${before}, after ${after}")
endif()
