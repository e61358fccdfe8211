# The fuzzers (label "fuzz", not part of the default test run). They need clang's libFuzzer;
# without clang they are skipped. Each target reads one kind of outside input; its seeds are
# tests/fuzz/<seeds> and its dictionary tests/fuzz/<dict>.
#   name                 seeds                dictionary
set(TIRN_FUZZERS
  "save_loader:seeds:save.dict"
  "telnet_reader:telnet_seeds:telnet.dict"
  "key_reader:key_seeds:keys.dict"
  "daemon_request:daemon_seeds:daemon.dict"
  "ws_message:ws_seeds:ws.dict"
  "http_target:http_seeds:http.dict"
  "model_file:model_seeds:model.dict"
  "prefs:prefs_seeds:prefs.dict")

if(TIRN_FUZZ_BUILD)
  # Inside the instrumented build made by tests/fuzz/build_fuzzers.cmake.
  foreach(entry ${TIRN_FUZZERS})
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 name)
    add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_${name}.cpp)
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(fuzz_${name} PRIVATE tirn_net)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  endforeach()
else()
  find_program(TIRN_CLANG clang)
  find_program(TIRN_CLANGXX clang++)
  if(TIRN_CLANG AND TIRN_CLANGXX)
    set(TIRN_FUZZ_SECONDS 20 CACHE STRING "how long each fuzz test runs its fuzzer")
    set(fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
    set(targets "")
    foreach(entry ${TIRN_FUZZERS})
      string(REPLACE ":" ";" entry "${entry}")
      list(GET entry 0 name)
      list(APPEND targets fuzz_${name})
    endforeach()
    string(REPLACE ";" "," targets "${targets}")
    add_test(NAME fuzz_build
      COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DFUZZ_DIR=${fuzz_dir}
        -DCLANG=${TIRN_CLANG} -DCLANGXX=${TIRN_CLANGXX} -DTARGETS=${targets}
        -P ${CMAKE_SOURCE_DIR}/tests/fuzz/build_fuzzers.cmake)
    set_tests_properties(fuzz_build PROPERTIES LABELS fuzz TIMEOUT 3600 FIXTURES_SETUP fuzzers)
    foreach(entry ${TIRN_FUZZERS})
      string(REPLACE ":" ";" entry "${entry}")
      list(GET entry 0 name)
      list(GET entry 1 seeds)
      list(GET entry 2 dict)
      add_test(NAME fuzz_${name}
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DFUZZ_DIR=${fuzz_dir} -DNAME=${name}
          -DSEEDS=${seeds} -DDICT=${dict} -DSECONDS=${TIRN_FUZZ_SECONDS}
          -P ${CMAKE_SOURCE_DIR}/tests/fuzz/run_fuzz.cmake)
      set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 86400 FIXTURES_REQUIRED fuzzers
        RESOURCE_LOCK fuzz_cpu)
    endforeach()
  else()
    message(STATUS "clang not found: the fuzzers are skipped")
  endif()
endif()
