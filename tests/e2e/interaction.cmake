# SPDX-License-Identifier: GPL-3.0-or-later
# What a user does with a note window: keys, wheel, drag, groups, lock, click-through, band,
# menu. The catcher window beneath comes from tackly-notedemo (note.cmake).
tackly_add_e2e_test(interaction test_interaction.py)
