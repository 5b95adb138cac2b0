// The processor's features, asked of the compiler's run-time check.
#include "video/cpu_features.h"

// __builtin_cpu_supports is the GCC and Clang builtin that asks the running processor, not the
// build machine, for each instruction set.
bool CpuHas(CpuFeature feature) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    switch (feature) {
        case CpuFeature::Avx2: return __builtin_cpu_supports("avx2");
        case CpuFeature::Avx512F: return __builtin_cpu_supports("avx512f");
        case CpuFeature::Avx512Bw: return __builtin_cpu_supports("avx512bw");
    }
    // Reached only for a CpuFeature value that none of the three cases names.
    return false;
#else
    (void)feature;
    return false;
#endif
}
