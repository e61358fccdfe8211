# The command-line parser and the start-up checks live with the tirn executable, not in a
# library; their tests compile them in directly.
if(TARGET test_app)
  target_sources(test_app PRIVATE ${CMAKE_SOURCE_DIR}/src/app/options.cpp ${CMAKE_SOURCE_DIR}/src/app/startup_checks.cpp)
endif()
