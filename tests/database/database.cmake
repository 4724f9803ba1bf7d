# The database layer's golden cases: quorvel-explore --database, each run on a real SQLite file.
file(GLOB database_golden_cases CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/database/golden/*.args)
foreach(case_args ${database_golden_cases})
  string(REGEX REPLACE "\\.args$" "" case_base ${case_args})
  get_filename_component(case_name ${case_base} NAME)
  add_test(NAME database.golden.${case_name}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/database/golden/check $<TARGET_FILE:quorvel-explore> ${case_base})
endforeach()

# The same against a real PostgreSQL: one throwaway cluster for every case, dropped afterwards.
add_test(NAME database.postgresql
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/database/postgresql/run_all $<TARGET_FILE:quorvel-explore>)

# The same answer on one lane and on four, and no lane left behind by an interrupted run.
add_test(NAME database.lanes
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/database/lanes/check $<TARGET_FILE:quorvel-explore> sqlite
                 ${CMAKE_CURRENT_SOURCE_DIR}/database/golden/transfer_audit.scn
                 ${CMAKE_CURRENT_SOURCE_DIR}/database/golden/write_skew.scn
                 ${CMAKE_CURRENT_SOURCE_DIR}/database/golden/lost_update.scn)
