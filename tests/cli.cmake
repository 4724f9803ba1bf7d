# Command-line tests beyond the golden cases. The key press at the end must not wait when
# standard input is not a terminal; a wait would hang, so the timeout fails the test.
foreach(mode closed pipe)
  add_test(NAME cli.no_wait_stdin_${mode}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/no_wait $<TARGET_FILE:quorvel> ${mode})
  set_tests_properties(cli.no_wait_stdin_${mode} PROPERTIES TIMEOUT 20)
endforeach()

# The seed, however written, fixes the runs; different seeds give different runs.
add_test(NAME cli.seeds COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/seeds $<TARGET_FILE:quorvel>)
set_tests_properties(cli.seeds PROPERTIES TIMEOUT 60)
