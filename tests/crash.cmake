# Crash tests: the real servers killed with SIGKILL at random moments while clients play;
# every save they leave must load and hold what was promised. A few kills run with the
# ordinary tests (crash_short); the label "crash" kills each server 100 times (make crash).
file(GLOB crash_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/crash/*.cpp)
add_executable(test_crash ${crash_sources})
target_include_directories(test_crash PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(test_crash PRIVATE tirn_net GTest::gtest_main util)
target_compile_definitions(test_crash PRIVATE TIRN_BINARY="$<TARGET_FILE:tirn>")
add_dependencies(test_crash tirn)
tirn_test_warnings(test_crash)

add_test(NAME crash_short COMMAND test_crash)
set_tests_properties(crash_short PROPERTIES ENVIRONMENT "TIRN_CRASH_KILLS=6" TIMEOUT 300)

gtest_discover_tests(test_crash DISCOVERY_TIMEOUT 60 TEST_PREFIX "crash."
  PROPERTIES LABELS crash ENVIRONMENT "TIRN_CRASH_KILLS=100" TIMEOUT 900)
