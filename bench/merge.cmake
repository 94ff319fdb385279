# SPDX-License-Identifier: GPL-3.0-or-later
# Merging another machine's document with one note changed: time and notes redrawn.
tackly_add_benchmark(bench_merge ${CMAKE_CURRENT_LIST_DIR}/merge_bench.cpp)
