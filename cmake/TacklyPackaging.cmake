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

include(CPack)
