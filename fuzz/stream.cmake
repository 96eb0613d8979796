# Fuzz target of the live monitor's reader: any bytes as the stream, with any run switches.
kuvo_fuzz_target(fuzz_stream
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_fuzz.cpp
  LIBS kuvo_stream kuvo_recording kuvo_acquisition kuvo_monitor_model kuvo_platform_clock)
