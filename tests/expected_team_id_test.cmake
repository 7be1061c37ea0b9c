# Runs the Team ID check of cmake/ExpectedTeamId.cmake on its own, once per
# value, as configure would: a malformed value must stop it with the message.
# Usage: cmake -DMODULE=<path to ExpectedTeamId.cmake> -P expected_team_id_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")
function(expect value verdict)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DCORVANE_EXPECTED_TEAM_ID=${value}" -P "${MODULE}"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
  if(verdict STREQUAL "accepted" AND NOT status EQUAL 0)
    string(APPEND failures "\"${value}\" was refused: ${error}\n")
  elseif(verdict STREQUAL "refused" AND status EQUAL 0)
    string(APPEND failures "\"${value}\" was accepted\n")
  elseif(verdict STREQUAL "refused" AND NOT error MATCHES "CORVANE_EXPECTED_TEAM_ID must be empty or an Apple Team ID")
    string(APPEND failures "\"${value}\" was refused without the message: ${error}\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

expect("" accepted)
expect("A1B2C3D4E5" accepted)
expect("0123456789" accepted)
expect("a1b2c3d4e5" refused)
expect("A1B2C3D4E" refused)
expect("A1B2C3D4E56" refused)
expect("A1B2C D4E5" refused)
expect("A1B2C\"D4E5" refused)  # would end the C++ literal and the requirement's string
expect("A1B2C;D4E5" refused)  # a CMake list
expect("A1B2C3D4E5\n" refused)
expect("Ä1B2C3D4E" refused)

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
