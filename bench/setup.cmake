# Benchmarks of the set-up editor: loading a set-up onto the form and the two-step save.
add_executable(bench_setup ${CMAKE_CURRENT_LIST_DIR}/setup_bench.cpp)
target_link_libraries(bench_setup PRIVATE kuvo_setup_model benchmark::benchmark)
target_compile_definitions(bench_setup PRIVATE KUVO_DIST_DIR="${PROJECT_SOURCE_DIR}/dist")
kuvo_warnings(bench_setup)
