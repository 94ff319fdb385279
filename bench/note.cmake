# SPDX-License-Identifier: GPL-3.0-or-later
# The note's Redraw split into face, canvas and window update, against one draw of the face.
tackly_add_benchmark(bench_note ${CMAKE_CURRENT_LIST_DIR}/note_bench.cpp)
if(TARGET PkgConfig::XCB)
  target_compile_definitions(bench_note PRIVATE TACKLY_BENCH_XCB)
endif()
