# The command-line parser lives with the tirn executable, not in a library; its tests
# compile it in directly.
if(TARGET test_app)
  target_sources(test_app PRIVATE ${CMAKE_SOURCE_DIR}/src/app/options.cpp)
endif()
