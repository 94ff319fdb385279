# SPDX-License-Identifier: GPL-3.0-or-later
# Notes on scaled screens (QT_SCALE_FACTOR, Xft.dpi): place, size, picture and moves in
# device pixels. The catcher window beneath comes from tackly-notedemo (note.cmake).
tackly_add_e2e_test(hidpi test_hidpi.py)
