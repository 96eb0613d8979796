# Fuzz target for the copier's outside input: the mount table and udev's encoded labels.
add_executable(fuzz_copy_drives ${CMAKE_CURRENT_LIST_DIR}/copy/drives_fuzz.cpp)
target_link_libraries(fuzz_copy_drives PRIVATE kuvo_platform_drives)
target_compile_options(fuzz_copy_drives PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_copy_drives PRIVATE -fsanitize=fuzzer,address,undefined)

# Fuzz target of checksum manifests and of the card's Config.txt as the offload report reads it
# (the copier's and the set-up reader's sources compiled in, so the fuzzer sees their branches).
kuvo_fuzz_target(fuzz_copy_report SOURCES ${CMAKE_CURRENT_LIST_DIR}/copy/report_fuzz.cpp
                 LIBS kuvo_copier_model kuvo_setup_model)
target_link_libraries(fuzz_copy_report PRIVATE kuvo_platform_drives kuvo_platform_files
                                               kuvo_platform_format kuvo_quality)
