# The Team ID is compiled into a C++ string literal and into the code
# requirement codesign is given, so only the shape Apple gives Team IDs gets
# through: anything else could end the literal or change the requirement.
function(corvane_check_expected_team_id value)
  if(value STREQUAL "")
    return()
  endif()
  string(LENGTH "${value}" length)
  if(NOT length EQUAL 10 OR NOT value MATCHES "^[A-Z0-9]+$")
    message(FATAL_ERROR
      "CORVANE_EXPECTED_TEAM_ID must be empty or an Apple Team ID: exactly 10 upper-case letters and digits, "
      "as codesign -dv --verbose=2 prints it after TeamIdentifier= (got \"${value}\")")
  endif()
endfunction()

# Run alone (cmake -DCORVANE_EXPECTED_TEAM_ID=... -P ExpectedTeamId.cmake) it
# checks that one value, so the rule can be tested without a whole configure.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  corvane_check_expected_team_id("${CORVANE_EXPECTED_TEAM_ID}")
endif()
