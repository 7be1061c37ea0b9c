# corvane_add_unit_tests(FOLDER SOURCES file... [PROPERTIES name value...])
#
# The unit tests beside a folder's files, as one executable linked against
# that folder's library; each test is named FOLDER.Suite.Case. Nothing
# happens when the tests are not built.
function(corvane_add_unit_tests folder)
  if(NOT CORVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PROPERTIES")
  set(target corvane_${folder}_tests)
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE corvane_${folder} corvane_test_support GTest::gtest_main)
  if(arg_PROPERTIES)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 TEST_PREFIX "${folder}." PROPERTIES ${arg_PROPERTIES})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 TEST_PREFIX "${folder}.")
  endif()
endfunction()
