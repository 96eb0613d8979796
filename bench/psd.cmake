# Probabilistic PSD of a channel-day at 800 sps: the spectra alone, and a recording read through
# the timing rule into them.
add_executable(bench_psd ${CMAKE_CURRENT_LIST_DIR}/psd_bench.cpp)
target_link_libraries(bench_psd PRIVATE kuvo_quality kuvo_sim benchmark::benchmark)
kuvo_warnings(bench_psd)
