# SPDX-License-Identifier: GPL-3.0-or-later
tackly_add_benchmark(bench_skins bench_skins.cpp)
if(TARGET tackly_skin_packages)
  add_dependencies(bench_skins tackly_skin_packages)
endif()
target_link_libraries(bench_skins PRIVATE tackly_testsupport)
