# Each reading command against its floor in one run: kuvo info against a plain framing loop,
# kuvo mseed against libmseed's mst_pack of the same samples, kuvo psd against its FFTs alone.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MSEED REQUIRED IMPORTED_TARGET GLOBAL mseed)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET GLOBAL fftw3)
add_executable(bench_floors ${CMAKE_CURRENT_LIST_DIR}/floors/floors_bench.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/floors/floor_loops.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/floors/child_run.cpp)
target_include_directories(bench_floors PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_floors PRIVATE PkgConfig::MSEED PkgConfig::FFTW3)
add_dependencies(bench_floors kuvo)
kuvo_warnings(bench_floors)
