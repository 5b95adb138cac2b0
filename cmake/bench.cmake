# Benchmarks (Google Benchmark): every bench/*_bench.cpp goes into kvd_bench.
find_package(benchmark QUIET)
file(GLOB KVD_BENCH_SOURCES CONFIGURE_DEPENDS bench/*_bench.cpp)
if(benchmark_FOUND AND KVD_BENCH_SOURCES)
  add_executable(kvd_bench ${KVD_BENCH_SOURCES})
  target_include_directories(kvd_bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(kvd_bench PRIVATE kvd_app kvd_headless kvd_assets benchmark::benchmark benchmark::benchmark_main)
endif()
