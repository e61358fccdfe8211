# The game page's sound board, checked by node's test runner with a stand-in audio context
# (the browser tests of the pages themselves are under tests/browser).
find_program(TIRN_NODE node REQUIRED)
add_test(NAME pages_sound COMMAND ${TIRN_NODE} --test ${CMAKE_SOURCE_DIR}/tests/web/sound.test.mjs)
set_tests_properties(pages_sound PROPERTIES LABELS web)
