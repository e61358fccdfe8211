# The save loader fuzzer (label "fuzz", not part of the default test run). It needs clang's
# libFuzzer; without clang it is skipped.
if(TIRN_FUZZ_BUILD)
  # Inside the instrumented build made by tests/fuzz/run_fuzz.cmake.
  add_executable(fuzz_save_loader ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_save_loader.cpp)
  target_link_libraries(fuzz_save_loader PRIVATE tirn_play)
  target_link_options(fuzz_save_loader PRIVATE -fsanitize=fuzzer,address,undefined)
else()
  find_program(TIRN_CLANG clang)
  find_program(TIRN_CLANGXX clang++)
  if(TIRN_CLANG AND TIRN_CLANGXX)
    set(TIRN_FUZZ_SECONDS 60 CACHE STRING "how long the fuzz test runs the save loader fuzzer")
    add_test(NAME fuzz_save_loader
      COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DFUZZ_DIR=${CMAKE_BINARY_DIR}/fuzz
        -DCLANG=${TIRN_CLANG} -DCLANGXX=${TIRN_CLANGXX} -DSECONDS=${TIRN_FUZZ_SECONDS}
        -P ${CMAKE_SOURCE_DIR}/tests/fuzz/run_fuzz.cmake)
    set_tests_properties(fuzz_save_loader PROPERTIES LABELS fuzz TIMEOUT 1800)
  else()
    message(STATUS "clang not found: the save loader fuzzer is skipped")
  endif()
endif()
