# Decoding throughput of a long simulated capture through the monitor's model, as kuvo decode runs,
# and of the data file recorded from it read back and converted to miniSEED.
add_executable(bench_decode ${CMAKE_CURRENT_LIST_DIR}/decode_bench.cpp)
target_link_libraries(bench_decode PRIVATE kuvo_monitor_model kuvo_sim kuvo_archive benchmark::benchmark)
kuvo_warnings(bench_decode)
