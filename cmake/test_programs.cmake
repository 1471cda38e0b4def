# Test programs filed by label: the target <label>_test_programs builds every program with tests
# of that label, so that scripts/test-sanitized builds the programs of the labels it runs.

# gtest_discover_tests, which must give the tests a label (PROPERTIES LABELS <label>), and files
# the program under it.
function(corvane_discover_tests program)
  gtest_discover_tests(${ARGV})
  list(FIND ARGN LABELS at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The tests of ${program} need a label")
  endif()
  math(EXPR at "${at} + 1")
  list(GET ARGN ${at} label)
  if(NOT TARGET ${label}_test_programs)
    add_custom_target(${label}_test_programs)
  endif()
  add_dependencies(${label}_test_programs ${program})
  set_property(GLOBAL APPEND PROPERTY CORVANE_LABELLED_TEST_PROGRAMS ${program})
endfunction()

# Fails on a program in the given directories whose tests were discovered otherwise: it would be
# missing from its label's programs.
function(corvane_require_labelled_programs)
  get_property(labelled GLOBAL PROPERTY CORVANE_LABELLED_TEST_PROGRAMS)
  foreach(dir ${ARGN})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE" AND NOT target IN_LIST labelled)
        message(FATAL_ERROR "${target} in ${dir}: discover its tests with corvane_discover_tests")
      endif()
    endforeach()
  endforeach()
endfunction()
