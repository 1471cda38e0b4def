# Every test program declares its one CTest label, and all the tests GoogleTest finds in it carry
# that label:
#   unit      no Chromium: the fast pass
#   chromium  a real Chromium, which takes two of CTest's slots so that a full `ctest -j` does not
#             starve the browsers of the tests beside it
#   e2e       the client binary itself
#   slow      skipped unless CORVANE_FULL_TESTS=1
# PROPERTIES go to every test of the program as well; RUN_ALONE is a GoogleTest filter of the
# tests among them that must have the machine to themselves (RUN_SERIAL).
#   corvane_add_test_program(<target> LABEL <label> [PROPERTIES <name> <value>...] [RUN_ALONE <filter>])
function(corvane_add_test_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;RUN_ALONE" "PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "corvane_add_test_program(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_LABEL MATCHES "^(unit|chromium|e2e|slow)$")
    message(FATAL_ERROR "corvane_add_test_program(${target}): LABEL must be unit, chromium, e2e or slow")
  endif()
  set(properties LABELS ${arg_LABEL} ${arg_PROPERTIES})
  if(arg_LABEL STREQUAL "chromium")
    list(APPEND properties PROCESSORS 2)
  endif()
  # <label>_test_programs builds every program of a label (scripts/test-sanitized builds those of
  # the labels it runs).
  if(NOT TARGET ${arg_LABEL}_test_programs)
    add_custom_target(${arg_LABEL}_test_programs)
  endif()
  add_dependencies(${arg_LABEL}_test_programs ${target})
  set_property(GLOBAL APPEND PROPERTY CORVANE_LABELLED_TEST_PROGRAMS ${target})
  if(arg_RUN_ALONE)
    gtest_discover_tests(${target} TEST_FILTER "${arg_RUN_ALONE}" DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties} RUN_SERIAL TRUE)
    gtest_discover_tests(${target} TEST_FILTER "-${arg_RUN_ALONE}" DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()

# Fails on a program in the given directories that was not declared with corvane_add_test_program:
# its tests would carry no label, and it would be missing from its label's programs.
function(corvane_require_labelled_programs)
  get_property(labelled GLOBAL PROPERTY CORVANE_LABELLED_TEST_PROGRAMS)
  foreach(dir ${ARGN})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE" AND NOT target IN_LIST labelled)
        message(FATAL_ERROR "${target} in ${dir}: declare it with corvane_add_test_program")
      endif()
    endforeach()
  endforeach()
endfunction()
