# Card copy throughput: the copier's Copy All to two targets against cp -r to one (bench/copy).
add_executable(kuvo_copy_bench ${CMAKE_CURRENT_LIST_DIR}/copy/copy_bench.cpp)
target_link_libraries(kuvo_copy_bench PRIVATE kuvo_copier_model kuvo_platform_files
                                              kuvo_platform_format)
kuvo_warnings(kuvo_copy_bench)
