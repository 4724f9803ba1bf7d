# The explorer's tests: golden cases of the whole program, and every example explored with its
# witnesses replayed and its seeds run through quorvel itself.
file(GLOB explore_golden_cases CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/explore/golden/*.args)
foreach(case_args ${explore_golden_cases})
  string(REGEX REPLACE "\\.args$" "" case_base ${case_args})
  get_filename_component(case_name ${case_base} NAME)
  add_test(NAME explore.golden.${case_name}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/explore/golden/check $<TARGET_FILE:quorvel-explore> ${case_base})
endforeach()

find_program(QUORVEL_EXPLORE_PYTHON NAMES python3 python)
if(QUORVEL_EXPLORE_PYTHON)
  file(GLOB explore_examples CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.scn)
  foreach(scenario ${explore_examples})
    get_filename_component(scenario_name ${scenario} NAME_WE)
    add_test(NAME explore.example.${scenario_name}
             COMMAND ${QUORVEL_EXPLORE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/explore/check_answer.py
                     $<TARGET_FILE:quorvel-explore> $<TARGET_FILE:quorvel> ${scenario})
    set_tests_properties(explore.example.${scenario_name} PROPERTIES TIMEOUT 300)
  endforeach()
endif()

# The sampling tests read the examples in-process.
if(TARGET unit_tests)
  target_compile_definitions(unit_tests PRIVATE QUORVEL_EXAMPLES_DIR="${CMAKE_SOURCE_DIR}/examples")
endif()

# The state graph of a small scenario, for Graphviz.
add_test(NAME explore.dot
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/explore/check_dot $<TARGET_FILE:quorvel-explore>
                 ${CMAKE_CURRENT_SOURCE_DIR}/explore/golden/lost_update.scn
                 ${CMAKE_CURRENT_SOURCE_DIR}/explore/golden/lost_update.dot)

# The graphs of a replayed schedule, for Graphviz: the conflict graph with a cycle in red and
# one without; where the two graphs differ, the dependency graph alone and both as clusters.
foreach(graph_case "lost_update|T1 T2 T2 T2 T1 T1|conflict|lost_update_conflicts"
                   "serializable|T1 Audit T1 T1 T2 T2 T2|conflict|serializable_conflicts"
                   "intermediate|Editor Editor Shopper Editor Editor|dependency|intermediate_dependencies"
                   "intermediate|Editor Editor Shopper Editor Editor|both|intermediate_graphs")
  string(REPLACE "|" ";" graph_case "${graph_case}")
  list(GET graph_case 0 graph_scenario)
  list(GET graph_case 1 graph_schedule)
  list(GET graph_case 2 graph_kind)
  list(GET graph_case 3 graph_expected)
  add_test(NAME explore.graph.${graph_expected}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/explore/check_graph $<TARGET_FILE:quorvel-explore>
                   ${CMAKE_CURRENT_SOURCE_DIR}/explore/golden/${graph_scenario}.scn "${graph_schedule}" ${graph_kind}
                   ${CMAKE_CURRENT_SOURCE_DIR}/explore/golden/${graph_expected}.dot)
endforeach()

# Output failures end the explorer as they end quorvel.
if(EXISTS /dev/full)
  add_test(NAME explore.full_output
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/explore/full_output $<TARGET_FILE:quorvel-explore>
                   ${CMAKE_CURRENT_SOURCE_DIR}/explore/golden/lost_update.scn)
endif()

# The input is read as quorvel reads it, within a bound (the golden case dev_zero shows the first).
add_test(NAME explore.input_bounds COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/explore/input_bounds $<TARGET_FILE:quorvel-explore>)
set_tests_properties(explore.input_bounds PROPERTIES TIMEOUT 120)

# JSON stays valid for a file name that is not UTF-8, and says that the name was changed.
if(QUORVEL_EXPLORE_PYTHON)
  add_test(NAME explore.json_file_name
           COMMAND ${QUORVEL_EXPLORE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/explore/check_json_name.py
                   $<TARGET_FILE:quorvel-explore> ${CMAKE_CURRENT_SOURCE_DIR}/explore/golden/lost_update.scn)
endif()
