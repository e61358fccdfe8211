# Builds the fuzzers with clang in a build folder of their own (everything they link must carry
# the same instrumentation). Called by CTest with SOURCE_DIR, FUZZ_DIR, CLANG, CLANGXX and
# TARGETS (comma-separated).
# clang 14 cannot emit the function sanitizer's prologue data for coroutine frames ("Cannot
# represent a difference across sections"), so that one check of the undefined group is left out.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${FUZZ_DIR}
    -DCMAKE_C_COMPILER=${CLANG} -DCMAKE_CXX_COMPILER=${CLANGXX}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIRN_FUZZ_BUILD=ON
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build failed")
endif()
string(REPLACE "," ";" targets "${TARGETS}")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${FUZZ_DIR} --target ${targets} -j 2 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the fuzzers failed")
endif()
