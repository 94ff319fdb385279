tackly_add_benchmark(bench_settings ${CMAKE_CURRENT_LIST_DIR}/settings_bench.cpp)
