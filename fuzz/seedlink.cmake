# Fuzz target of the SeedLink session: any bytes as a client's commands.
kuvo_fuzz_target(fuzz_seedlink
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/seedlink_fuzz.cpp
  LIBS kuvo_stream kuvo_archive kuvo_platform_loop kuvo_serve)
target_link_libraries(fuzz_seedlink PRIVATE PkgConfig::MSEED)
target_compile_definitions(fuzz_seedlink PRIVATE KUVO_VERSION="${PROJECT_VERSION}")
