# Browser tests of the scene renderer and the debug page: node drives Debian's chromium
# through playwright-core against the real `tirn -webserve`. Frames come from the real
# controller, recorded by tirn_record_frames before the tests run.
add_executable(tirn_record_frames ${CMAKE_SOURCE_DIR}/tests/browser/record_frames.cpp)
target_link_libraries(tirn_record_frames PRIVATE tirn_play nlohmann_json::nlohmann_json)
tirn_test_warnings(tirn_record_frames)

find_program(TIRN_NODE node REQUIRED)
set(browser_out ${CMAKE_BINARY_DIR}/browser)
set(browser_frames ${browser_out}/frames.json)
# The recorder writes into this folder before any test has made it.
file(MAKE_DIRECTORY ${browser_out})

add_test(NAME browser_record_frames COMMAND tirn_record_frames ${browser_frames})
set_tests_properties(browser_record_frames PROPERTIES FIXTURES_SETUP browser_frames LABELS browser)

# The benchmarks (*benchmark.test.mjs) measure and report, and the pictures remake the
# documentation's images: neither checks the program, so they are not CTest tests
# (`make bench` and `make pictures` run them).
file(GLOB browser_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/browser/*.test.mjs)
foreach(t ${browser_tests})
  get_filename_component(name ${t} NAME_WE)
  if(name MATCHES "benchmark$" OR name STREQUAL "pictures")
    continue()
  endif()
  add_test(NAME browser_${name} COMMAND ${TIRN_NODE} --test ${t})
  set_tests_properties(browser_${name} PROPERTIES
    LABELS browser
    FIXTURES_REQUIRED browser_frames
    # Alone: one chromium is heavy enough to starve the timing-sensitive tests beside it on a
    # small machine, and two would starve each other.
    RUN_SERIAL TRUE
    TIMEOUT 900
    ENVIRONMENT "TIRN_BINARY=$<TARGET_FILE:tirn>;TIRN_FRAMES=${browser_frames};TIRN_BROWSER_OUT=${browser_out}")
endforeach()
