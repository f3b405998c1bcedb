# Fuzz programs (host only, clang): one libFuzzer target per parser of outside bytes, plus a
# program that writes the seed inputs with the project's own writers. Configure a separate tree:
#   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
#         -DRP_FUZZ=ON -DRP_TESTS=OFF
# See docs/testing.md.
if(RP_FUZZ AND NOT RP_WINDOWS)
  set(RP_FUZZ_TARGETS payload configuration archive uninstall_data records_text text image core_text config_text
                      http_response dns_message)
  add_executable(fuzz_seeds ${RP_ROOT}/tests/fuzz/fuzz_seeds.cpp ${RP_ROOT}/tests/support/pe_test_image.cpp)
  target_link_libraries(fuzz_seeds PRIVATE rp_portable)
  foreach(t ${RP_FUZZ_TARGETS})
    add_executable(fuzz_${t} ${RP_ROOT}/tests/fuzz/fuzz_${t}.cpp)
    target_link_libraries(fuzz_${t} PRIVATE rp_portable)
    target_link_options(fuzz_${t} PRIVATE -fsanitize=fuzzer)
  endforeach()
  add_executable(fuzz_builder ${RP_ROOT}/tests/fuzz/fuzz_builder.cpp)
  target_link_libraries(fuzz_builder PRIVATE rp_builder rp_portable)
  target_link_options(fuzz_builder PRIVATE -fsanitize=fuzzer)
endif()
