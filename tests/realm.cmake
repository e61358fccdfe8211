# A realm of two server processes over a Redis server each test starts for itself.
file(GLOB realm_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/realm/*.cpp)
add_executable(test_realm ${realm_sources})
target_include_directories(test_realm PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(test_realm PRIVATE tirn_net GTest::gtest_main util)
target_compile_definitions(test_realm PRIVATE TIRN_BINARY="$<TARGET_FILE:tirn>")
add_dependencies(test_realm tirn)
tirn_test_warnings(test_realm)
gtest_discover_tests(test_realm DISCOVERY_TIMEOUT 60 PROPERTIES LABELS realm TIMEOUT 120)
