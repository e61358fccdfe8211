# The soak test: the autopilot plays whole games headless with the state checked after every
# turn. A few games run with the ordinary tests; the long run has the label "soak".
file(GLOB soak_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/soak/*.cpp)
add_executable(tirn_soak ${soak_sources})
target_include_directories(tirn_soak PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tirn_soak PRIVATE tirn_play GTest::gtest_main)
tirn_test_warnings(tirn_soak)

add_test(NAME soak_short COMMAND tirn_soak)
set_tests_properties(soak_short PROPERTIES ENVIRONMENT "TIRN_SOAK_GAMES=3" TIMEOUT 600)

add_test(NAME soak COMMAND tirn_soak --gtest_filter=Soak.*)
set_tests_properties(soak PROPERTIES ENVIRONMENT "TIRN_SOAK_GAMES=200" LABELS soak TIMEOUT 5400)
