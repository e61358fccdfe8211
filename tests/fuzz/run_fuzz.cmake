# Runs one fuzzer of the fuzz build for a bounded time over its seed files and prints its
# totals. Called by CTest with SOURCE_DIR, FUZZ_DIR, NAME, SEEDS, DICT and SECONDS.
# New inputs go to a scratch corpus; the checked-in seeds are only read.
set(corpus ${FUZZ_DIR}/corpus/${NAME})
# Fuzzers that go through files (the preferences reader) write scratch files under TMPDIR; a
# memory file system spares them the disk's flushes and runs them several times as fast.
if(IS_DIRECTORY /dev/shm)
  set(ENV{TMPDIR} /dev/shm)
endif()
file(MAKE_DIRECTORY ${corpus})
execute_process(
  COMMAND ${FUZZ_DIR}/fuzz_${NAME} -max_total_time=${SECONDS} -max_len=65536 -rss_limit_mb=2048
    -timeout=20 -print_final_stats=1 -dict=${SOURCE_DIR}/tests/fuzz/${DICT}
    -artifact_prefix=${FUZZ_DIR}/${NAME}- ${corpus} ${SOURCE_DIR}/tests/fuzz/${SEEDS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the ${NAME} fuzzer found a failing input; see ${FUZZ_DIR}/${NAME}-crash-*")
endif()
