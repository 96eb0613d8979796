# Fuzz target of the set-up editor's configuration file reader: any bytes as a set-up file.
# The model's sources are compiled into the target so the fuzzer sees their branches, while the
# library itself stays uninstrumented for the programs.
get_target_property(kuvo_setup_sources kuvo_setup_model SOURCES)
get_target_property(kuvo_setup_dir kuvo_setup_model SOURCE_DIR)
list(TRANSFORM kuvo_setup_sources PREPEND ${kuvo_setup_dir}/)
add_executable(fuzz_setup_config ${CMAKE_CURRENT_LIST_DIR}/setup_config_fuzz.cpp
                                 ${kuvo_setup_sources})
target_include_directories(fuzz_setup_config PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(fuzz_setup_config PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_setup_config PRIVATE -fsanitize=fuzzer,address,undefined)
