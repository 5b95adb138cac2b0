# libFuzzer targets (configure with KVD_FUZZ=ON and clang: the "fuzz" preset; run with make fuzz).
add_executable(xm_fuzz fuzz/xm_fuzz.cpp)
target_include_directories(xm_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(xm_fuzz PRIVATE kvd_player kvd_headless kvd_assets)
target_link_options(xm_fuzz PRIVATE -fsanitize=fuzzer)
