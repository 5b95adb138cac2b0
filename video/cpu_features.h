#pragma once
// Which of the wider instruction sets the processor has, for the hot loops that keep a version
// for each (raster, scene). Each caller asks once and keeps the answer: the run-time choice of
// instruction set is the one piece of writable data those layers keep. It cannot fail, and a
// static set from it then needs no handler for a failure.
enum class CpuFeature { Avx2, Avx512F, Avx512Bw };

// False for every feature off x86 (the browser's build has its own SIMD version instead).
bool CpuHas(CpuFeature feature) noexcept;
