# SPDX-License-Identifier: GPL-3.0-or-later
# Writing on the note: keys, clicks at any scale and angle, undo, check boxes.
tackly_add_e2e_test(writing test_writing.py)
