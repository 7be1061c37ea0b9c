# Runs the address check of cmake/ReleaseServiceBaseUrl.cmake on its own,
# once per value, as configure would: a malformed value must stop it with
# the message.
# Usage: cmake -DMODULE=<path to ReleaseServiceBaseUrl.cmake> -P release_service_base_url_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")
function(expect value verdict)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DCORVANE_RELEASE_SERVICE_BASE_URL=${value}" -P "${MODULE}"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
  if(verdict STREQUAL "accepted" AND NOT status EQUAL 0)
    string(APPEND failures "\"${value}\" was refused: ${error}\n")
  elseif(verdict STREQUAL "refused" AND status EQUAL 0)
    string(APPEND failures "\"${value}\" was accepted\n")
  elseif(verdict STREQUAL "refused" AND NOT error MATCHES "CORVANE_RELEASE_SERVICE_BASE_URL must be http")
    string(APPEND failures "\"${value}\" was refused without the message: ${error}\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

expect("https://releases.corvane.invalid" accepted)
expect("https://127.0.0.1:8443" accepted)
expect("http://[::1]:8080" accepted)
# The release service's list lives under a path.
expect("https://api.example.test/repos/OWNER/REPO" accepted)
expect("https://api.example.test/repos/owner-1/repo.name_2" accepted)
expect("https://api.example.test/a%20b" accepted)
expect("" refused)
expect("ftp://host" refused)
expect("https://" refused)
expect("https://api.example.test/" refused)  # the list would be at //releases
expect("https://api.example.test/repos/OWNER/REPO/" refused)
expect("https://api.example.test//repos" refused)
expect("https://api.example.test/repos?x=1" refused)
expect("https://api.example.test/repos#top" refused)
expect("https://user:secret@api.example.test/repos" refused)
expect("https://user@api.example.test" refused)
expect("https://api.example.test/re\"pos" refused)  # would end the C++ literal
expect("https://api.example.test/re\\pos" refused)
expect("https://api.example.test/re pos" refused)
expect("https://api.example.test/a%2" refused)
expect("https://api.example.test/repos\n" refused)

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
