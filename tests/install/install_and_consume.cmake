# Installs the built project to a fresh prefix, then builds and runs a small
# consumer that finds it with find_package(Quilvane); a wrong major version
# must not be found. Run with cmake -P and:
#   BUILD_DIR, CONSUMER_DIR, WORK_DIR, GENERATOR, C_COMPILER, C_FLAGS
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(file include/quilvane/quilvane.h lib/cmake/Quilvane/QuilvaneConfig.cmake
             lib/cmake/Quilvane/QuilvaneConfigVersion.cmake)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()

set(configure "${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${prefix}"
    "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_C_FLAGS=${C_FLAGS}")
run("configuring the consumer" ${configure} -B "${WORK_DIR}/consumer" -DQUILVANE_WANTED=1.0)
run("building the consumer" "${CMAKE_COMMAND}" --build "${WORK_DIR}/consumer")
run("running the consumer" "${WORK_DIR}/consumer/consumer" "${WORK_DIR}/no-such-table.txt")
if(NOT last_output STREQUAL "ok\n")
  message(FATAL_ERROR "the consumer printed '${last_output}'")
endif()

execute_process(COMMAND ${configure} -B "${WORK_DIR}/consumer2" -DQUILVANE_WANTED=2.0
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "find_package(Quilvane 2.0) accepted version 1")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "installed, found, linked and run")
