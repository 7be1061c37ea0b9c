# The installer trusts exactly the roots compiled into it, so the bundle is
# chosen at configure time and never read from disk at run time. The default
# is the reviewed bundle in the repository (certs/public_roots.pem, refreshed
# by scripts/refresh_trusted_roots.py), never the build machine's store, so
# two builds of one commit trust the same roots wherever they are made.
set(CORVANE_DEFAULT_TRUSTED_ROOTS_PEM "${CMAKE_CURRENT_LIST_DIR}/../certs/public_roots.pem")
cmake_path(NORMAL_PATH CORVANE_DEFAULT_TRUSTED_ROOTS_PEM)

function(corvane_embed_trusted_roots bundle output)
  if(bundle STREQUAL "")
    set(bundle "${CORVANE_DEFAULT_TRUSTED_ROOTS_PEM}")
  endif()
  if(NOT EXISTS "${bundle}")
    message(FATAL_ERROR "CORVANE_TRUSTED_ROOTS_PEM: ${bundle} does not exist")
  endif()
  file(READ "${bundle}" pem)
  string(FIND "${pem}" "-----BEGIN CERTIFICATE-----" first_cert)
  if(first_cert EQUAL -1)
    message(FATAL_ERROR "CORVANE_TRUSTED_ROOTS_PEM: ${bundle} holds no certificate")
  endif()
  string(FIND "${pem}" ")corvane_pem\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "CORVANE_TRUSTED_ROOTS_PEM: ${bundle} cannot be embedded")
  endif()
  message(STATUS "Trusted roots compiled in from ${bundle}")
  set(CORVANE_TRUSTED_ROOTS_CONTENT "${pem}")
  configure_file("${PROJECT_SOURCE_DIR}/src/settings/trusted_roots.cpp.in" "${output}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${bundle}")
endfunction()
