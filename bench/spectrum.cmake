# QuorMonitor's live spectrum: one update at the highest rate.
add_executable(bench_spectrum ${CMAKE_CURRENT_LIST_DIR}/spectrum_bench.cpp)
target_link_libraries(bench_spectrum PRIVATE kuvo_monitor_spectrum benchmark::benchmark)
kuvo_warnings(bench_spectrum)
