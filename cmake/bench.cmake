# Benchmark programs (Windows): the inflate-and-write floor that installs are measured against.
if(RP_WINDOWS)
  add_executable(bench_floor ${RP_ROOT}/bench/floor/floor_main.cpp)
  target_include_directories(bench_floor PRIVATE ${RP_ZLIB_INCLUDE})
  target_link_libraries(bench_floor PRIVATE ${RP_ZLIB})
  target_link_options(bench_floor PRIVATE -municode)
endif()

# The inflate measurement (zlib against libdeflate), built when scripts/libdeflate.sh has made
# Debian's libdeflate for Windows in build/third_party/libdeflate.
set(RP_LIBDEFLATE_DIR ${RP_ROOT}/build/third_party/libdeflate)
if(RP_WINDOWS AND EXISTS ${RP_LIBDEFLATE_DIR}/lib/libdeflate.a)
  add_executable(bench_inflate ${RP_ROOT}/bench/inflate/inflate_main.cpp)
  target_include_directories(bench_inflate PRIVATE ${RP_ZLIB_INCLUDE} ${RP_LIBDEFLATE_DIR}/include)
  target_link_libraries(bench_inflate PRIVATE ${RP_ZLIB} ${RP_LIBDEFLATE_DIR}/lib/libdeflate.a)
  target_link_options(bench_inflate PRIVATE -municode)
endif()
