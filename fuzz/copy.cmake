# Fuzz target for the copier's outside input: the mount table and udev's encoded labels.
add_executable(fuzz_copy_drives ${CMAKE_CURRENT_LIST_DIR}/copy/drives_fuzz.cpp)
target_link_libraries(fuzz_copy_drives PRIVATE kuvo_platform_drives)
target_compile_options(fuzz_copy_drives PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_copy_drives PRIVATE -fsanitize=fuzzer,address,undefined)
