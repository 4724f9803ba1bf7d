# Tests of the build itself, each configuring a fresh tree of this source: a build with tests
# stops at configuring when GoogleTest or Google Benchmark is missing (it cannot come out with
# fewer tests), a build without tests needs neither and installs the program and its man
# page, and no layer sees the headers of a layer above it. Included by tests/CMakeLists.txt.
set(build_checker ${CMAKE_CURRENT_SOURCE_DIR}/buildsystem/check_build.py)
set(build_check_trees ${CMAKE_CURRENT_BINARY_DIR}/build_checks)
foreach(check needs_googletest needs_benchmark install_without_tests layers)
  add_test(NAME build.${check}
           COMMAND ${QUORVEL_HARDENING_PYTHON} ${build_checker} ${check} ${CMAKE_SOURCE_DIR}
                   ${build_check_trees}/${check} ${CMAKE_GENERATOR} ${CMAKE_CXX_COMPILER})
  set_tests_properties(build.${check} PROPERTIES TIMEOUT 600)
endforeach()
