# The checks of quorvel-explore --check: golden cases of passing and failing expectations with
# their evidence, bad expectations files, the autograder's results file against its schema, and
# every exercise's expectations on its answer and on the exercise as handed out.
file(GLOB check_golden_cases CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/check/golden/*.args)
foreach(case_args ${check_golden_cases})
  string(REGEX REPLACE "\\.args$" "" case_base ${case_args})
  get_filename_component(case_name ${case_base} NAME)
  add_test(NAME check.golden.${case_name}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/explore/golden/check $<TARGET_FILE:quorvel-explore> ${case_base})
endforeach()

find_program(QUORVEL_CHECK_PYTHON NAMES python3 python)
if(QUORVEL_CHECK_PYTHON)
  add_test(NAME check.bad_expectations
           COMMAND ${QUORVEL_CHECK_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/check/bad_expectations.py
                   $<TARGET_FILE:quorvel-explore> ${CMAKE_CURRENT_SOURCE_DIR}/check/golden/deposits.scn)
  add_test(NAME check.results_json
           COMMAND ${QUORVEL_CHECK_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/check/results_json.py
                   $<TARGET_FILE:quorvel-explore> ${CMAKE_CURRENT_SOURCE_DIR}/check/golden)
  add_test(NAME check.exercises
           COMMAND ${QUORVEL_CHECK_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/check/exercises.py
                   $<TARGET_FILE:quorvel-explore> ${CMAKE_SOURCE_DIR})
  set_tests_properties(check.exercises PROPERTIES TIMEOUT 600)
endif()
