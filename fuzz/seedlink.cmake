# Fuzz target of the SeedLink session: any bytes as a client's commands.
kuvo_fuzz_target(fuzz_seedlink
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/seedlink_fuzz.cpp
  LIBS kuvo_stream kuvo_response kuvo_archive kuvo_platform_loop kuvo_serve)
target_link_libraries(fuzz_seedlink PRIVATE PkgConfig::MSEED)
target_compile_definitions(fuzz_seedlink PRIVATE KUVO_VERSION="${PROJECT_VERSION}")

# Fuzz target of the SeedLink state and journal: any bytes as the files a start finds.
kuvo_fuzz_target(fuzz_seedlink_state
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/seedlink_state_fuzz.cpp
  LIBS kuvo_stream kuvo_response kuvo_archive kuvo_platform_loop kuvo_serve)
target_link_libraries(fuzz_seedlink_state PRIVATE PkgConfig::MSEED)
target_compile_definitions(fuzz_seedlink_state PRIVATE KUVO_VERSION="${PROJECT_VERSION}")
