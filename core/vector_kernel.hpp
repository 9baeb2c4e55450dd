#pragma once
// The hot loops over rows of samples are compiled twice on x86-64 with g++: for the processors of
// the last decade (AVX2, twice as many lanes and the 32-bit minima and maxima SSE2 lacks) and for
// any x86-64. FMA stays off, so both do every operation on every sample alike and give the same bits.
//
// CORVANE_VECTOR_KERNEL: the compiler builds both versions of a function and the program picks one
// as it loads. CORVANE_WIDE_KERNEL: a function built for AVX2 alone, called only when
// wide_vectors() says the processor has it, for kernels whose vector width is chosen in the source.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && \
    !defined(CORVANE_NO_VECTOR_CLONES)
#define CORVANE_VECTOR_KERNEL __attribute__((target_clones("avx2", "default")))
#define CORVANE_WIDE_KERNEL __attribute__((target("avx2")))
namespace corvane {
[[nodiscard]] inline bool wide_vectors() { return __builtin_cpu_supports("avx2") != 0; }
}  // namespace corvane
#else
#define CORVANE_VECTOR_KERNEL
#define CORVANE_WIDE_KERNEL
namespace corvane {
[[nodiscard]] inline bool wide_vectors() { return false; }
}  // namespace corvane
#endif
