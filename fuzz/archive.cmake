# Fuzz target of the recording reader: any bytes as a file, through the timing rule both ways
# and into miniSEED records.
kuvo_fuzz_target(fuzz_archive
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_fuzz.cpp
  LIBS kuvo_stream kuvo_response kuvo_archive kuvo_platform_regular_file)
target_link_libraries(fuzz_archive PRIVATE PkgConfig::MSEED PkgConfig::LIBXML2)
