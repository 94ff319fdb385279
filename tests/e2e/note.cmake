# SPDX-License-Identifier: GPL-3.0-or-later
# The note window on the virtual desktop, shown by a small program that reads a Note element.
add_executable(tackly-notedemo ${CMAKE_CURRENT_LIST_DIR}/note_demo.cpp)
target_link_libraries(tackly-notedemo PRIVATE tackly_testsupport)
tackly_warnings(tackly-notedemo)
tackly_add_e2e_test(note_window test_note_window.py)
tackly_add_e2e_test(many_notes test_many_notes.py)
# The same note under fluxbox and icewm with picom's shadows, and openbox with picom.
tackly_add_e2e_test(window_managers test_window_managers.py)
tackly_add_e2e_test(note_text test_note_text.py)
