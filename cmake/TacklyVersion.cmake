# SPDX-License-Identifier: GPL-3.0-or-later
# The version block of the program: the file version and the build date, compiled in.
# string(TIMESTAMP) honours SOURCE_DATE_EPOCH, which keeps builds reproducible.
string(TIMESTAMP TACKLY_FILE_DATE "%d %b %Y" UTC)
string(REGEX REPLACE "^0" "" TACKLY_FILE_DATE "${TACKLY_FILE_DATE}")
string(REPLACE "." ";" _tackly_ver_parts "${TACKLY_FILE_VERSION}")
list(GET _tackly_ver_parts 0 TACKLY_VERSION_MAJOR)
list(GET _tackly_ver_parts 1 TACKLY_VERSION_MINOR)
list(GET _tackly_ver_parts 2 TACKLY_VERSION_RELEASE)
list(GET _tackly_ver_parts 3 TACKLY_VERSION_BUILD)
configure_file(${CMAKE_SOURCE_DIR}/src/BuildConfig.h.in ${CMAKE_BINARY_DIR}/generated/BuildConfig.h @ONLY)
