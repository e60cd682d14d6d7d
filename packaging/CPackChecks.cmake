# SPDX-License-Identifier: MIT
# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB"
   AND NOT CPACK_MORVANE_INSTALL_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(FATAL_ERROR "The build is configured for the prefix ${CPACK_MORVANE_INSTALL_PREFIX}, "
    "the packages install into ${CPACK_PACKAGING_INSTALL_PREFIX}: its programs would not find "
    "their helper. Configure with -DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX} "
    "(scripts/package does).")
endif()
