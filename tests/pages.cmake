# Browser-side tests of the pages, run by node's test runner. The page tests drive Debian's
# chromium through playwright-core against the tirn just built; they share one lock so that
# only one browser runs at a time on a small machine.
find_program(TIRN_NODE node REQUIRED)

add_test(NAME pages_sound COMMAND ${TIRN_NODE} --test tests/web/sound.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(pages_sound PROPERTIES LABELS web)

foreach(name game_page journey)
  add_test(NAME pages_${name} COMMAND ${TIRN_NODE} --test tests/web/${name}.test.mjs
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(pages_${name} PROPERTIES
    LABELS "web;browser"
    RESOURCE_LOCK chromium
    TIMEOUT 600
    ENVIRONMENT "TIRN_BINARY=$<TARGET_FILE:tirn>")
endforeach()
