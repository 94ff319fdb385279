# SPDX-License-Identifier: GPL-3.0-or-later
# The notes list on the virtual desktop, opened by a small program on the notes of a file.
add_executable(tackly-listdemo ${CMAKE_CURRENT_LIST_DIR}/list_demo.cpp)
target_link_libraries(tackly-listdemo PRIVATE tackly_testsupport)
tackly_warnings(tackly-listdemo)
