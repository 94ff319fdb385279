# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules and the Debian package (`make package`: cpack -G DEB in the build folder).
include(${CMAKE_CURRENT_LIST_DIR}/TacklyInstall.cmake)

set(CPACK_PACKAGE_NAME "tackly")
set(CPACK_PACKAGE_VENDOR "The Tackly developers")
set(CPACK_PACKAGE_VERSION "${TACKLY_FILE_VERSION}")
set(CPACK_PACKAGE_CONTACT "The Tackly developers <maintainers@tackly.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sticky notes on the desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Tackly puts sticky notes on the desktop. Every note is a window of its own, drawn by "
    "its skin with shape, shadow and soft edges. Notes are dragged, scaled, rotated, faded, "
    "grouped and locked. The program lives in the system tray and installs skin packages "
    "and translations opened with it.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TACKLY_SITE_URL}")
# Libraries the program links come from dpkg-shlibdeps; these are loaded at run time:
# the X11 platform plugin, the SVG icon engine, a font for the notes and the icon theme.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6svg6, fonts-dejavu-core | fonts-liberation2 | fonts-freefont-ttf, hicolor-icon-theme")
# Web pages open through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

# A Debian package names its licence in /usr/share/doc/<package>/copyright (machine-readable
# format); the full GPL text is on every Debian system already.
file(WRITE ${CMAKE_BINARY_DIR}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: Tackly\n"
     "Source: ${TACKLY_SITE_URL}\n"
     "\n"
     "Files: *\n"
     "Copyright: The Tackly developers\n"
     "License: GPL-3.0-or-later\n"
     "\n"
     "License: GPL-3.0-or-later\n"
     " This program is free software: you can redistribute it and/or modify it under the\n"
     " terms of the GNU General Public License as published by the Free Software Foundation,\n"
     " either version 3 of the License, or (at your option) any later version.\n"
     " .\n"
     " On Debian systems, the complete text of the GNU General Public License version 3\n"
     " can be found in /usr/share/common-licenses/GPL-3.\n")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION share/doc/tackly)

include(CPack)
