// Replaces the global allocation functions of the benchmark program with counting ones, so that
// a benchmark can show how many allocations its loop makes (the frame benchmark: none).
#include <atomic>
#include <cstdlib>
#include <new>

#include "allocation_count.h"

namespace {
std::atomic<uint64_t> allocations{0};

void* Allocate(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size ? size : 1);
    if (!p) std::abort();   // a benchmark out of memory has nothing sensible left to measure
    return p;
}
}  // namespace

uint64_t AllocationCount() { return allocations.load(std::memory_order_relaxed); }

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
