# SPDX-License-Identifier: GPL-3.0-or-later
# One keystroke on a note being written in against a plain Redraw; the memory keystrokes keep.
tackly_add_benchmark(bench_writing ${CMAKE_CURRENT_LIST_DIR}/writing_bench.cpp)
if(TARGET PkgConfig::XCB)
  target_compile_definitions(bench_writing PRIVATE TACKLY_BENCH_XCB)
endif()
