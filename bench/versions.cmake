# SPDX-License-Identifier: GPL-3.0-or-later
# The Earlier Versions dialog opened on a year of daily states of 200 notes.
tackly_add_benchmark(bench_versions ${CMAKE_CURRENT_LIST_DIR}/versions_bench.cpp)
if(TARGET tackly_skin_packages)
  add_dependencies(bench_versions tackly_skin_packages)
endif()
target_link_libraries(bench_versions PRIVATE tackly_testsupport)
