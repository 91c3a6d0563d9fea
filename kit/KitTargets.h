#pragma once

// Hot loops are compiled twice, for AVX2 and for the baseline, and the
// loader picks the version the processor supports (GCC/Clang target clones).
// This is the kit's "processor-specific code path". Keep the loops plain and
// free of aliasing so that the compiler vectorises them; fused multiply-add is
// left out on purpose, since callers rely on exact single-precision steps.
// KIT_SINGLE_TARGET (for ThreadSanitizer builds) compiles the baseline only.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) && !defined(KIT_SINGLE_TARGET)
#define KIT_HOT __attribute__((target_clones("avx2", "default")))
#else
#define KIT_HOT
#endif

#define KIT_RESTRICT __restrict

// Loops the compiler cannot vectorise (transpositions) get hand-written AVX2
// twins: a KIT_AVX2 function runs only where kitHasAvx2() says so, beside a
// portable version with exactly the same results. Without KIT_AVX2_PATHS
// only the portable one is built.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(KIT_SINGLE_TARGET)
#define KIT_AVX2_PATHS 1
#define KIT_AVX2 __attribute__((target("avx2")))
inline bool kitHasAvx2()
{
    return __builtin_cpu_supports("avx2");
}
#endif
