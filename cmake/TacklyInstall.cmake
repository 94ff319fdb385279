# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts under the prefix: the program, its desktop entry, AppStream
# metainfo and MIME types. The icons install from data/icons/; the bundled skins and
# locales from their own folders into share/tackly/.
#
# The program finds its bundled data only as <its folder>/../share/tackly/, so bin/ and
# share/ stay fixed whatever GNUInstallDirs would choose.

set(TACKLY_APP_ID "org.example.tackly.Tackly")

install(TARGETS tackly RUNTIME DESTINATION bin)

string(TIMESTAMP TACKLY_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_SOURCE_DIR}/data/desktop/${TACKLY_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/data/desktop/${TACKLY_APP_ID}.metainfo.xml @ONLY)

install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/${TACKLY_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${CMAKE_BINARY_DIR}/data/desktop/${TACKLY_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/${TACKLY_APP_ID}.mime.xml
        DESTINATION share/mime/packages RENAME ${TACKLY_APP_ID}.xml)
