# The release list lives at this address followed by "/releases", and the
# address is compiled into a C++ string literal, so only the shape a request
# can carry gets through: http(s), a host name or a bracketed IPv6 address,
# an optional port, then an optional path of non-empty segments. No trailing
# slash (the list would be at "//releases"), no query or fragment (the list
# would go after them), no user name or password (the build would ship
# them), and nothing that could end the literal.
function(corvane_check_release_service_base_url value)
  set(host "([A-Za-z0-9-]+\\.)*[A-Za-z0-9-]+|\\[[0-9A-Fa-f:.]+\\]")
  set(segment "/([A-Za-z0-9._~!$&'()*+,=:@-]|%[0-9A-Fa-f][0-9A-Fa-f])+")
  if(NOT value MATCHES "^https?://(${host})(:[0-9]+)?(${segment})*$")
    message(FATAL_ERROR
      "CORVANE_RELEASE_SERVICE_BASE_URL must be http(s)://host[:port] with an optional path, the address the "
      "release list sits under (the list is this followed by /releases), such as "
      "https://api.example.test/repos/OWNER/REPO: no trailing slash, query, fragment, user name or password "
      "(got \"${value}\")")
  endif()
endfunction()

# Run alone (cmake -DCORVANE_RELEASE_SERVICE_BASE_URL=... -P ReleaseServiceBaseUrl.cmake)
# it checks that one value, so the rule can be tested without a whole configure.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  corvane_check_release_service_base_url("${CORVANE_RELEASE_SERVICE_BASE_URL}")
endif()
