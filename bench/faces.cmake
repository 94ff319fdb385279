# SPDX-License-Identifier: GPL-3.0-or-later
# A real desktop's notes: the face and the canvas per note, against identical notes.
tackly_add_benchmark(bench_faces ${CMAKE_CURRENT_LIST_DIR}/faces_bench.cpp)
