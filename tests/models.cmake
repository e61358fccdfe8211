# The model files are written by scripts/make_models.py; this fails when a committed file no
# longer matches what the script writes (a hand edit, or a script change not run).
find_program(TIRN_PYTHON3 python3)
if(TIRN_PYTHON3)
  add_test(NAME models_match_generator
           COMMAND ${TIRN_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/make_models.py --check)
endif()
