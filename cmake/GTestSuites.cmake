# Run after each build of a GoogleTest program (see bv_add_suite_tests in
# cmake/BvTests.cmake): lists its suites and writes the CTest file that adds
# one test per suite, named <program>/<suite> (core_tests/CBVDoc), whose
# report goes to REPORTS/<program>/<suite>.xml (a "/" of a parameterised
# suite's name becomes "_").  The tests each suite holds go to
# LISTED/<program>.txt, one "Suite.Test" a line: scripts/junit-merge.py
# checks the report of every suite that ran against it.
#   cmake -D PROGRAM=... -D NAME=... -D OUTPUT=... -D PROPS=... -D WORKDIR=... -D REPORTS=... -D LISTED=...
#         -P GTestSuites.cmake
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors
  TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}): ${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "include(\"${PROPS}\")\n")
set(listed "")
set(count 0)
foreach(line IN LISTS lines)
  # Suites stand at the line's start ("Suite." or "Prefix/Suite.  # TypeParam = ..."),
  # their tests are indented ("  Test" or "  Test/0  # GetParam() = ...").
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    set(entry "${NAME}/${suite}")
    string(REPLACE "/" "_" report "${suite}")
    string(APPEND content
      "add_test([==[${entry}]==] \"${PROGRAM}\" [==[--gtest_filter=${suite}.*]==]"
      " [==[--gtest_output=xml:${REPORTS}/${NAME}/${report}.xml]==])\n"
      "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY \"${WORKDIR}\" \${bv_suite_props})\n"
      # Its measured cost, when tests/TestCosts.cmake has one: the longest start first.
      "if(DEFINED [==[bv_cost_${entry}]==])\n"
      "  set_tests_properties([==[${entry}]==] PROPERTIES COST \"\${bv_cost_${entry}}\")\n"
      "endif()\n")
    math(EXPR count "${count} + 1")
  elseif(line MATCHES "^  ([^ #]+)")
    string(APPEND listed "${suite}.${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} lists no test suites")
endif()
file(WRITE "${OUTPUT}" "${content}")
file(WRITE "${LISTED}/${NAME}.txt" "${listed}")
