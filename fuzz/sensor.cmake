# Fuzz targets of the response readers: the poles-and-zeros file (kuvo psd and stationxml
# --sensor paz:FILE) and StationXML (--inventory FILE).
kuvo_fuzz_target(fuzz_sensor_paz SOURCES ${CMAKE_CURRENT_LIST_DIR}/sensor_paz_fuzz.cpp
                 LIBS kuvo_response)
target_link_libraries(fuzz_sensor_paz PRIVATE PkgConfig::LIBXML2)
kuvo_fuzz_target(fuzz_stationxml SOURCES ${CMAKE_CURRENT_LIST_DIR}/stationxml_fuzz.cpp
                 LIBS kuvo_response)
target_link_libraries(fuzz_stationxml PRIVATE PkgConfig::LIBXML2)
