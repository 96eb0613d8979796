# A day of a station's life through the live archive, every sample against its true time: the
# timing audit's own stream and reader (tests/archive/audit_stream), fed to kuvo record's
# recorder at the line's pace.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MSEED REQUIRED IMPORTED_TARGET GLOBAL mseed)
add_executable(bench_timing_day ${CMAKE_CURRENT_LIST_DIR}/timing_day.cpp
                                ${PROJECT_SOURCE_DIR}/tests/archive/audit_stream.cpp)
target_include_directories(bench_timing_day PRIVATE ${PROJECT_SOURCE_DIR}
                                                    ${PROJECT_SOURCE_DIR}/tests/archive)
target_link_libraries(bench_timing_day PRIVATE kuvo_station kuvo_archive kuvo_sim PkgConfig::MSEED)
kuvo_warnings(bench_timing_day)
