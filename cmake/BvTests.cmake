# bv_add_suite_tests(TARGET [PROPERTIES prop value ...])
# Registers a GoogleTest program with CTest as one test per test suite
# (named after the suite, `ctest -R Suite` picks one): each suite runs in one
# process, so the program's set-up (skins, text tables, fonts) is paid once
# per suite instead of once per test, and the suites still run side by side.
# After every build of TARGET its suites are listed (--gtest_list_tests, by
# cmake/GTestSuites.cmake), as gtest_discover_tests does for single tests.
# Each run writes Google Test's XML report to <build>/gtest-xml/<suite>.xml,
# from which scripts/junit-merge.py puts every test's own entry into the
# JUnit report.  One test alone: `<folder>_tests --gtest_filter=Suite.Name`.
function(bv_add_suite_tests target)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(suites_file "${base}_suites.cmake")
  set(include_file "${base}_suites_include.cmake")
  set(props_file "${base}_suites_props.cmake")
  # The test properties, written once at configure time as CMake code the
  # generated file includes (values may hold semicolons and quotes).
  set(props "set(bv_suite_props")
  foreach(item IN LISTS ARG_PROPERTIES)
    string(REPLACE "\\" "\\\\" item "${item}")
    string(REPLACE "\"" "\\\"" item "${item}")
    string(APPEND props " \"${item}\"")
  endforeach()
  string(APPEND props ")\n")
  file(WRITE "${props_file}" "${props}")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${suites_file}"
    COMMAND "${CMAKE_COMMAND}" -D "PROGRAM=$<TARGET_FILE:${target}>" -D "OUTPUT=${suites_file}"
            -D "PROPS=${props_file}" -D "WORKDIR=${PROJECT_BINARY_DIR}"
            -D "REPORTS=${PROJECT_BINARY_DIR}/gtest-xml"
            -P "${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${suites_file}\")\n"
    "  include(\"${suites_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
