# Run by CPack during its staging install for each package it makes
# (CPACK_INSTALL_SCRIPTS): into the Debian package alone, the files that
# only it holds. `cmake --install` never runs this, so an install under
# /usr/local writes none of them. DESTDIR is CPack's staging tree here.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(INSTALL "${CPACK_TOLVANE_SOURCE_DIR}/packaging/debian/lintian-overrides"
    DESTINATION "${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides" RENAME tolvane-bridge
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
