# libFuzzer targets (configure with KVD_FUZZ=ON and clang: the "fuzz" preset; run with make fuzz):
# one per loader, the same source focused on the format it names.
foreach(format XM MOD S3M IT)
  string(TOLOWER ${format} name)
  add_executable(${name}_fuzz fuzz/module_fuzz.cpp)
  target_compile_definitions(${name}_fuzz PRIVATE KVD_FUZZ_FORMAT="${format}")
  target_include_directories(${name}_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name}_fuzz PRIVATE kvd_player kvd_headless kvd_assets)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
endforeach()
# The IT sample decompressor on its own: any bytes as a compressed stream.
add_executable(itpack_fuzz fuzz/module_fuzz.cpp)
target_compile_definitions(itpack_fuzz PRIVATE KVD_FUZZ_FORMAT="IT" KVD_FUZZ_DECOMPRESSOR=1)
target_include_directories(itpack_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(itpack_fuzz PRIVATE kvd_player kvd_headless kvd_assets)
target_link_options(itpack_fuzz PRIVATE -fsanitize=fuzzer)
