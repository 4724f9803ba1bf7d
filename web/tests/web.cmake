# The playground's browser tests: one fixture builds the page, then each file of tests drives
# it in headless Chromium and compares with the console programs of this build.
option(QUORVEL_WEB_TESTS "Run the playground's browser tests" ON)
# The page's modules that need neither the wasm programs nor a browser, under node's own runner.
find_program(QUORVEL_NODE NAMES node nodejs)
if(QUORVEL_NODE)
  add_test(NAME web.unit COMMAND ${QUORVEL_NODE} --test --test-reporter=tap ${CMAKE_SOURCE_DIR}/web/tests/unit/)
endif()
if(QUORVEL_WEB_TESTS)
  set(web_dir ${CMAKE_SOURCE_DIR}/web/tests)
  add_test(NAME web.build COMMAND ${web_dir}/run build)
  set_tests_properties(web.build PROPERTIES FIXTURES_SETUP web_page TIMEOUT 900 SKIP_RETURN_CODE 77)
  set(web_env QUORVEL_BIN=$<TARGET_FILE:quorvel>)
  list(APPEND web_env QUORVEL_EXPLORE_BIN=$<TARGET_FILE:quorvel-explore> QUORVEL_STEP_BIN=$<TARGET_FILE:quorvel-step>)
  # The readers of the programs' JSON against the types in web/src/protocol.js, and the types
  # against the console programs' answers (tsc --checkJs).
  add_test(NAME web.types COMMAND ${web_dir}/run types ${CMAKE_CURRENT_BINARY_DIR}/web-types)
  set_tests_properties(web.types PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 ENVIRONMENT "${web_env}")
  file(GLOB web_tests CONFIGURE_DEPENDS ${web_dir}/*.test.js)
  foreach(test_file ${web_tests})
    get_filename_component(test_name ${test_file} NAME_WE)
    add_test(NAME web.${test_name} COMMAND ${web_dir}/run ${test_name}.test.js)
    set_tests_properties(web.${test_name} PROPERTIES FIXTURES_REQUIRED web_page TIMEOUT 600 SKIP_RETURN_CODE 77
                         ENVIRONMENT "${web_env}" RESOURCE_LOCK web_browser)
  endforeach()
  # The static server's tests need node alone: no browser, no wasm build.
  if(QUORVEL_NODE)
    add_test(NAME web.serve COMMAND ${QUORVEL_NODE} --test --test-reporter=tap ${web_dir}/serve.node.mjs)
  else()
    add_test(NAME web.serve COMMAND sh -c "echo 'skipped: node is not installed (scripts/setup installs it)'; exit 77")
  endif()
  set_tests_properties(web.serve PROPERTIES LABELS web-server TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
