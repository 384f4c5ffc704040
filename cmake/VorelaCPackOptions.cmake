# Read by cpack once per package form.
if(CPACK_GENERATOR STREQUAL "TGZ")
  # The build's own folder; the install step adds `current` beside `versions`.
  set(CPACK_PACKAGING_INSTALL_PREFIX "/versions/${CPACK_VORELA_BUILD_NUMBER}")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME "vorela-${CPACK_PACKAGE_VERSION}-${CPACK_VORELA_BUILD_NUMBER}-linux-x86_64")
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
endif()
