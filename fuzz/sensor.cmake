# Fuzz target of the poles-and-zeros file reader (kuvo psd and stationxml --sensor paz:FILE).
kuvo_fuzz_target(fuzz_sensor_paz SOURCES ${CMAKE_CURRENT_LIST_DIR}/sensor_paz_fuzz.cpp
                 LIBS kuvo_quality_response)
