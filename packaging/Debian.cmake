# SPDX-License-Identifier: MIT
# The Debian packages: `cpack -G DEB` in the build folder, after the build (scripts/package does
# it all with Debian's hardening flags). Three packages, one for each install component, so that
# the headless tool installs without a display's or a browser engine's libraries:
#
#   morvane-cli     (component cli)     the headless tool, its manual page and completions
#   morvane-render  (component render)  the page-rendering helper, on Qt WebEngine
#   morvane         (component window)  the window, its browser module, help text and manual
#                                       page, and the desktop's files
#
# Each one's Depends come from dpkg-shlibdeps (the libraries its binaries link), plus what is used
# without being linked: the system's certificates for https pages, and for the window a Japanese
# font, without which every caption of the window is blank boxes. (Qt's X11 platform plugin is in
# libqt6gui6, which shlibdeps names already; qt6-qpa-plugins holds only the VNC and touch ones.) Every install() rule names its component; a rule
# without one would land in no package (tests/install checks that none does).
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR VESK)
set(CPACK_PACKAGE_CONTACT "Morvane developers <morvane@example.org>" CACHE STRING
    "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli render window)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The first line of each description is the package's summary (CPACK_PACKAGE_DESCRIPTION_SUMMARY
# stays unset: CPack would put that one summary before each).
set(about "\
Morvane keeps a list of web-page URLs, downloads every page of the list in one
run, turns each page's HTML into plain text and writes all the texts into one
file: a title line first, then each page's text after a line naming its URL.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME morvane-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS ca-certificates)
# --render needs the helper, which brings the whole browser engine: a choice, not the default.
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "morvane-render (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_CLI_DESCRIPTION "\
download the pages of a URL list into one text file (command line)
${about}

This package holds morvane-cli, which does the work of Morvane's window from
scripts and needs no display: it reads Morvane's list files or plain lists of
URLs, fetches several pages at once, retries, and takes up an interrupted run.
Its --render option, for pages that JavaScript writes, needs morvane-render.")

set(CPACK_DEBIAN_RENDER_PACKAGE_NAME morvane-render)
set(CPACK_DEBIAN_RENDER_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RENDER_DESCRIPTION "\
browser-engine helper for Morvane's rendered downloads
${about}

This package holds morvane-render, the helper that loads pages in Qt
WebEngine when a run renders them (morvane-cli run --render, or the window
with MORVANE_RENDER=1), so that pages that JavaScript writes come out with
their text. The run starts it; it is not a command of its own.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME morvane)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS
    "ca-certificates, fonts-noto-cjk | fonts-ipafont-gothic")
# The window runs the download itself and starts the helper only for a rendered run
# (MORVANE_RENDER=1); the browser module links the engine already, so the helper costs little.
# Qt's own buttons and file dialogs are Japanese with its translations.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS
    "morvane-render (= ${PROJECT_VERSION}), qt6-translations-l10n")
set(CPACK_DEBIAN_WINDOW_PACKAGE_SUGGESTS "morvane-cli")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "\
download the pages of a URL list into one text file
${about}

This package holds the window, with a Japanese user interface and a built-in
browser for picking pages, and its menu entry. The same work without a
display is in morvane-cli.")

# Each package's /usr/share/doc/<package>: the copyright file in Debian's machine-readable format
# (its licence text taken from LICENSE, which Debian's format calls Expat) and the changelog,
# compressed without a name or time stamp so that its bytes are the same from build to build.
set(packaging_folder ${PROJECT_BINARY_DIR}/packaging)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE has no line 'Copyright (c) ...' followed by the licence text")
endif()
set(copyright ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" licence_text)
# The format's text block: each line indented by one blank, an empty line written as " .".
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " licence_text " ${licence_text}")
file(CONFIGURE OUTPUT ${packaging_folder}/copyright @ONLY CONTENT "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Morvane
Upstream-Contact: @CPACK_PACKAGE_CONTACT@

Files: *
Copyright: @copyright@
License: Expat
Comment: The sources' SPDX lines name this licence MIT.

License: Expat
@licence_text@
")

find_program(MORVANE_GZIP gzip REQUIRED)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${packaging_folder}/changelog COPYONLY)
add_custom_command(OUTPUT ${packaging_folder}/changelog.gz
  COMMAND ${MORVANE_GZIP} -9nkf ${packaging_folder}/changelog
  DEPENDS ${packaging_folder}/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(morvane_changelog ALL DEPENDS ${packaging_folder}/changelog.gz)

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  install(FILES ${packaging_folder}/copyright ${packaging_folder}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component})
endforeach()

# CPack strips the binaries with a plain strip; Debian's own builds (dh_strip) also remove the
# compiler's notes, which are of no use in a package.
set(binaries_cli ${CMAKE_INSTALL_BINDIR}/morvane-cli)
set(binaries_render ${CMAKE_INSTALL_LIBEXECDIR}/morvane-render)
set(binaries_window ${CMAKE_INSTALL_BINDIR}/morvane ${CMAKE_INSTALL_LIBDIR}/morvane/morvane-browser.so)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  foreach(binary IN LISTS binaries_${component})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${binary}\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
  endforeach()
endforeach()

# What lintian says of the packages that is not so (each file says why).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian/morvane-render
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT render)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian/morvane
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT window)

# The packages put everything under /usr, and the programs look for the rendering helper in the
# libexec folder of the prefix they were built for: a package of a build for another prefix would
# not find its own helper.
set(CPACK_MORVANE_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackChecks.cmake)
# The tests, benchmarks and fuzzers install nothing.
include(CPack)
