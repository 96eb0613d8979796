# SeedLink load: the clients for seedlink_load.sh (many readers and one that never reads).
add_executable(bench_seedlink_clients ${CMAKE_CURRENT_LIST_DIR}/seedlink_clients.cpp)
kuvo_warnings(bench_seedlink_clients)
