# Recordings read back in plain runs of data blocks against block by block, in one binary: the
# reader alone and kuvo info's reading (reader and timing rule), at 800 sps with 3 channels and 1.
add_executable(bench_runs ${CMAKE_CURRENT_LIST_DIR}/runs_bench.cpp)
target_link_libraries(bench_runs PRIVATE kuvo_archive kuvo_sim benchmark::benchmark)
kuvo_warnings(bench_runs)
