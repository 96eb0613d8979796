# Fuzz targets of the two header readers: a header block received from the recorder, and the
# "config.txt" that a recording header is composed from.
kuvo_fuzz_target(fuzz_received_header
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/received_header_fuzz.cpp
  LIBS kuvo_stream)
kuvo_fuzz_target(fuzz_recording_header
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/recording_header_fuzz.cpp
  LIBS kuvo_stream kuvo_recording kuvo_platform_clock)
