# Read by CPack once per generator: the archives take only the files every platform
# gets; the .deb takes the Debian-only ones (the lintian overrides) as well.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    string(REPLACE ";ALL;" ";Unspecified;" CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_INSTALL_CMAKE_PROJECTS}")
endif()
