# Command-line tests beyond the golden cases. The key press at the end must not wait when
# standard input is not a terminal; a wait would hang, so the timeout fails the test.
foreach(mode closed pipe)
  add_test(NAME cli.no_wait_stdin_${mode}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/quorvel/cli/no_wait $<TARGET_FILE:quorvel> ${mode})
  set_tests_properties(cli.no_wait_stdin_${mode} PROPERTIES TIMEOUT 20)
endforeach()

# The seed, however written, fixes the runs; different seeds give different runs.
add_test(NAME cli.seeds COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/quorvel/cli/seeds $<TARGET_FILE:quorvel>)
set_tests_properties(cli.seeds PROPERTIES TIMEOUT 60)

# On a terminal the prompt waits for one key, without echo and without Enter, and restores the
# terminal's settings however the wait ends (a key, a signal, the terminal going away).
find_program(QUORVEL_CLI_PYTHON NAMES python3 python)
if(QUORVEL_CLI_PYTHON)
  add_test(NAME cli.key_press_on_terminal
           COMMAND ${QUORVEL_CLI_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/quorvel/cli/key_press.py $<TARGET_FILE:quorvel>
                   ${CMAKE_CURRENT_SOURCE_DIR}/quorvel/golden/command_line/one.scn)
  set_tests_properties(cli.key_press_on_terminal PROPERTIES TIMEOUT 20)
endif()
