# SPDX-License-Identifier: MIT
# The Debian package: `cpack -G DEB` in the build folder, after the build. Its Depends come from
# dpkg-shlibdeps (the libraries the binaries link), plus what is used without being linked: Qt's
# X11 platform plugin (only a Recommends of Qt's own packages), the system's certificates for
# https pages, and a Japanese font, without which every caption of the window is blank boxes.
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR VESK)
set(CPACK_PACKAGE_CONTACT "Morvane developers <morvane@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download the pages of a URL list into one text file")
set(CPACK_PACKAGE_DESCRIPTION "\
Morvane keeps a list of web-page URLs, downloads every page of the list in one
run, turns each page's HTML into plain text and writes all the texts into one
file: a title line first, then each page's text after a line naming its URL.
The window has a Japanese user interface and a built-in browser for picking
pages; morvane-cli does the same work from scripts, without a display.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, ca-certificates, fonts-noto-cjk | fonts-ipafont-gothic")
# Qt's own buttons and file dialogs are Japanese with its translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
# The package holds the program's files alone: the tests, benchmarks and fuzzers install nothing.
include(CPack)
