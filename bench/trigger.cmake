# The trigger over a channel-day at 800 sps and over ten recorders' day with coincidence, the
# samples fed as the readers feed them (kuvo trigger end to end: trigger_day.sh).
add_executable(bench_trigger ${CMAKE_CURRENT_LIST_DIR}/trigger_bench.cpp)
target_link_libraries(bench_trigger PRIVATE kuvo_detect benchmark::benchmark)
kuvo_warnings(bench_trigger)
