# The stepping program's golden cases: standard output (its JSON), standard error and status,
# byte for byte, run by the explorer's golden checker.
file(GLOB step_golden_cases CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/step/golden/*.args)
foreach(case_args ${step_golden_cases})
  string(REGEX REPLACE "\\.args$" "" case_base ${case_args})
  get_filename_component(case_name ${case_base} NAME)
  add_test(NAME step.golden.${case_name}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/explore/golden/check $<TARGET_FILE:quorvel-step> ${case_base})
endforeach()

# The tally as JSON is quorvel's tally: every example, with two seeds, line for line.
find_program(QUORVEL_STEP_PYTHON NAMES python3 python)
if(QUORVEL_STEP_PYTHON)
  add_test(NAME step.tally_is_quorvels
           COMMAND ${QUORVEL_STEP_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/step/check_tally.py $<TARGET_FILE:quorvel-step>
                   $<TARGET_FILE:quorvel> ${CMAKE_SOURCE_DIR}/examples)
  set_tests_properties(step.tally_is_quorvels PROPERTIES TIMEOUT 120)
endif()
