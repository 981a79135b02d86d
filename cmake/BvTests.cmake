# bv_add_suite_tests(TARGET [PROPERTIES prop value ...])
# Registers a GoogleTest program with CTest as one test per test suite,
# named after the program and the suite (`core_tests/CBVDoc`; `ctest -R
# CBVDoc` picks one): each suite runs in one process, so the program's
# set-up (skins, text tables, fonts) is paid once per suite instead of once
# per test, and the suites still run side by side.  After every build of
# TARGET its suites are listed (--gtest_list_tests, by
# cmake/GTestSuites.cmake), as gtest_discover_tests does for single tests,
# and the tests of each go to <build>/gtest-listed/TARGET.txt.  Each run
# writes Google Test's XML report to <build>/gtest-xml/TARGET/<suite>.xml,
# from which scripts/junit-merge.py puts every test's own entry into the
# JUnit report, each listed test once.  One test alone:
# `<folder>_tests --gtest_filter=Suite.Name`.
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
    COMMAND "${CMAKE_COMMAND}" -D "PROGRAM=$<TARGET_FILE:${target}>" -D "NAME=${target}"
            -D "OUTPUT=${suites_file}" -D "PROPS=${props_file}" -D "WORKDIR=${PROJECT_BINARY_DIR}"
            -D "REPORTS=${PROJECT_BINARY_DIR}/gtest-xml" -D "LISTED=${PROJECT_BINARY_DIR}/gtest-listed"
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

# bv_check_suite_names(DIR FOLDER...)
# Each test suite belongs to one test program: the configure stops, naming
# the files, when a suite (the first name of a TEST, TEST_F or TEST_P line)
# stands in the test files of two programs (DIR/<folder>/..., the program
# <folder>_tests).  The JUnit report and `--gtest_filter` name a test by
# suite and test only, so a suite in two programs would make two tests of
# one name.
function(bv_check_suite_names dir)
  set(clashes "")
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/${folder}/*.cpp)
    foreach(src IN LISTS srcs)
      file(STRINGS ${src} hits REGEX "^[ \t]*(TEST|TEST_F|TEST_P)\\([ \t]*[A-Za-z0-9_]+[ \t]*,")
      file(RELATIVE_PATH shown ${dir} ${src})
      foreach(hit IN LISTS hits)
        string(REGEX REPLACE "^[ \t]*[A-Z_]+\\([ \t]*([A-Za-z0-9_]+).*" "\\1" suite "${hit}")
        if(NOT DEFINED "owner_${suite}")
          set("owner_${suite}" ${folder})
          set("file_${suite}" ${shown})
        elseif(NOT owner_${suite} STREQUAL folder AND NOT "${suite}" IN_LIST clashed)
          list(APPEND clashed ${suite})
          string(APPEND clashes "\n  ${suite}: ${file_${suite}} (${owner_${suite}}_tests) and ${shown} (${folder}_tests)")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(clashes)
    message(FATAL_ERROR "Test suites used by two test programs (rename one of each):${clashes}")
  endif()
endfunction()
