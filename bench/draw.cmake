# Drawing one second on the window's canvas; needs the Qt windows.
if(TARGET kuvo_viewer_ui)
  add_executable(bench_draw ${CMAKE_CURRENT_LIST_DIR}/draw_bench.cpp)
  target_link_libraries(bench_draw PRIVATE kuvo_viewer_ui benchmark::benchmark)
  kuvo_warnings(bench_draw)
endif()
