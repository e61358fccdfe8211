# Builds the save loader fuzzer with clang in a build folder of its own (everything it links
# must carry the same instrumentation) and runs it for a bounded time over the seed files.
# Called by CTest with SOURCE_DIR, FUZZ_DIR, CLANG, CLANGXX and SECONDS.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${FUZZ_DIR}
    -DCMAKE_C_COMPILER=${CLANG} -DCMAKE_CXX_COMPILER=${CLANGXX}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIRN_FUZZ_BUILD=ON
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${FUZZ_DIR} --target fuzz_save_loader -j 2 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the fuzzer failed")
endif()
# New inputs go to a scratch corpus; the checked-in seeds are only read.
file(MAKE_DIRECTORY ${FUZZ_DIR}/corpus)
execute_process(
  COMMAND ${FUZZ_DIR}/fuzz_save_loader -max_total_time=${SECONDS} -max_len=65536 -rss_limit_mb=2048
    -timeout=20 -dict=${SOURCE_DIR}/tests/fuzz/save.dict -artifact_prefix=${FUZZ_DIR}/
    ${FUZZ_DIR}/corpus ${SOURCE_DIR}/tests/fuzz/seeds
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the save loader fuzzer found a failing input; see ${FUZZ_DIR}/crash-*")
endif()
