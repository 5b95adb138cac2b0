#pragma once
// The number of operator new calls so far in the benchmark program (see allocation_count_bench.cpp).
#include <cstdint>

uint64_t AllocationCount();
