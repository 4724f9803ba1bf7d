# Tests of the example scenarios, the documents' seeds, the man page and the editor grammar.
# Included by the top-level CMakeLists.txt after the quorvel target is defined.

# Every example runs with fixed seeds; its outcomes and warnings must be the documented ones,
# and the explorer's exact probabilities the documented ones.
find_program(QUORVEL_PYTHON NAMES python3 python)
if(NOT QUORVEL_PYTHON)
  set(QUORVEL_PYTHON python3)
endif()
set(examples_checker ${CMAKE_SOURCE_DIR}/tests/examples/check_examples.py)
add_test(NAME examples.library
         COMMAND ${QUORVEL_PYTHON} ${examples_checker} --library ${CMAKE_SOURCE_DIR}/examples)
file(GLOB example_scenarios CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.scn)
foreach(scenario ${example_scenarios})
  get_filename_component(scenario_name ${scenario} NAME_WE)
  add_test(NAME examples.${scenario_name}
           COMMAND ${QUORVEL_PYTHON} ${examples_checker} $<TARGET_FILE:quorvel>
                   --explorer $<TARGET_FILE:quorvel-explore> ${scenario})
endforeach()

# Every level, on the example of each phenomenon, allows exactly the phenomena that the
# literature's table of isolation levels allows.
add_test(NAME examples.literature
         COMMAND ${QUORVEL_PYTHON} ${CMAKE_SOURCE_DIR}/tests/examples/check_literature.py
                 $<TARGET_FILE:quorvel-explore> ${CMAKE_SOURCE_DIR}/examples)

# The seeds that README.md, the guide and the man page give for watching an anomaly show it.
add_test(NAME docs.seeds
         COMMAND ${QUORVEL_PYTHON} ${CMAKE_SOURCE_DIR}/tests/docs/check_seeds.py
                 $<TARGET_FILE:quorvel> ${CMAKE_SOURCE_DIR})

# Every command that README.md and the guide print prints what they say.
add_test(NAME docs.commands
         COMMAND ${QUORVEL_PYTHON} ${CMAKE_SOURCE_DIR}/tests/docs/check_commands.py
                 $<TARGET_FILE:quorvel> $<TARGET_FILE:quorvel-explore> ${CMAKE_SOURCE_DIR})

# The man pages render without a single groff warning.
add_test(NAME manpage.render
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/manpage/check_manpage.sh ${CMAKE_SOURCE_DIR}/docs/quorvel.1)
add_test(NAME manpage.render_explore
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/manpage/check_manpage.sh ${CMAKE_SOURCE_DIR}/docs/quorvel-explore.1
                 --json --dot --replay --graph -v --max-states --seeds --threads --no-serial --help
                 --check --check-json --list-levels --on-deadlock --retries)

# The TextMate grammar gives every token of every example its scope. Skipped (77) only when
# node or the npm packages (tests/grammar/setup installs them) are missing.
find_program(QUORVEL_NODE NAMES node nodejs)
if(QUORVEL_NODE)
  add_test(NAME grammar.tokens
           COMMAND ${QUORVEL_NODE} ${CMAKE_SOURCE_DIR}/tests/grammar/grammar_test.js)
else()
  add_test(NAME grammar.tokens
           COMMAND ${CMAKE_COMMAND} -E echo "SKIP: node not found")
  set_tests_properties(grammar.tokens PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP: node not found")
endif()
set_tests_properties(grammar.tokens PROPERTIES SKIP_RETURN_CODE 77)
