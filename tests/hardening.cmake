# The hardening tests: allocation-failure injection, hostile inputs and the kept fuzz findings.
# Included by tests/CMakeLists.txt; the fuzz target registers its own replay test in fuzz/.
find_program(QUORVEL_HARDENING_PYTHON NAMES python3 python REQUIRED)
set(hardening_dir ${CMAKE_CURRENT_SOURCE_DIR}/hardening)

# quorvel with a global operator new whose K-th allocation fails (see failing_alloc.cpp).
add_executable(quorvel_failing_alloc ${CMAKE_SOURCE_DIR}/src/quorvel/main.cpp ${hardening_dir}/failing_alloc.cpp)
target_link_libraries(quorvel_failing_alloc PRIVATE quorvel_engine)
add_test(NAME hardening.allocation_failures
         COMMAND ${QUORVEL_HARDENING_PYTHON} ${hardening_dir}/alloc_failures.py $<TARGET_FILE:quorvel_failing_alloc>)
set_tests_properties(hardening.allocation_failures PROPERTIES TIMEOUT 600)

# The kept fuzz findings, in the golden format: each must end as its expected files say.
file(GLOB regression_cases CONFIGURE_DEPENDS ${hardening_dir}/regressions/*.args)
foreach(case_args ${regression_cases})
  string(REGEX REPLACE "\\.args$" "" case_base ${case_args})
  get_filename_component(case_name ${case_base} NAME)
  add_test(NAME hardening.regression.${case_name}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/quorvel/golden/check $<TARGET_FILE:quorvel> ${case_base})
endforeach()

# A script that names its cases with --list and runs one of them by name: one test per case,
# with the given test properties.
function(add_case_tests script prefix)
  execute_process(COMMAND ${QUORVEL_HARDENING_PYTHON} ${hardening_dir}/${script} --list
                  OUTPUT_VARIABLE cases OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${hardening_dir}/${script})
  foreach(test_case ${cases})
    add_test(NAME ${prefix}.${test_case}
             COMMAND ${QUORVEL_HARDENING_PYTHON} ${hardening_dir}/${script} $<TARGET_FILE:quorvel> ${test_case})
    set_tests_properties(${prefix}.${test_case} PROPERTIES ${ARGN})
    # A case under an address-space limit may fill half of it: one such case at a time, so that
    # several do not fill the machine together (each takes seconds).
    if(test_case MATCHES "\\.ulimit[0-9]+")
      set_tests_properties(${prefix}.${test_case} PROPERTIES RESOURCE_LOCK address_space_limit)
    endif()
  endforeach()
endfunction()

# Hostile inputs, generated at test time. A case that cannot be tried here (an unreadable file,
# when running as root) exits with 77 and is skipped.
add_case_tests(hostile.py hardening.hostile SKIP_RETURN_CODE 77 TIMEOUT 900)

# quorvel-explore within its bounds on hostile inputs: the memory bound, --max-states, threads
# that cannot start, Ctrl-C, SIGTERM and SIGHUP in each phase and between runs, several files and
# every level, the checks' budget, file names that JSON or a shell would misread; the cases under
# an address-space limit again under 1 GB and 4 GB, at 15 threads and at 2.
add_case_tests(explore_bounds.py hardening.bounds TIMEOUT 900)

# Output that cannot be written: a full disk at each verbosity, standard output closed, a pipe
# closed by its reader, a file size limit cutting a write short, an error whose trace cannot be
# written.
add_case_tests(output_failures.py hardening.output TIMEOUT 300)
