tackly_add_benchmark(bench_settings ${CMAKE_CURRENT_LIST_DIR}/settings_bench.cpp)
# One autosave write: the interface-thread part and the whole write, 200 and 10,000 notes.
tackly_add_benchmark(bench_autosave ${CMAKE_CURRENT_LIST_DIR}/autosave_bench.cpp)
