# Benchmark programs (Windows): the inflate-and-write floor that installs are measured against.
if(RP_WINDOWS)
  add_executable(bench_floor ${RP_ROOT}/bench/floor/floor_main.cpp)
  target_include_directories(bench_floor PRIVATE ${RP_ZLIB_INCLUDE})
  target_link_libraries(bench_floor PRIVATE ${RP_ZLIB})
  target_link_options(bench_floor PRIVATE -municode)
endif()
