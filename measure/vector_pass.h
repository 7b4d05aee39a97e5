// vector_pass: the attribute of the measurement engine's per-sample and per-bin passes: plain loops
// over contiguous arrays that the compiler turns into vector code (the library asks for it in every
// optimised build); on x86-64 each pass is also built for AVX2, taken at run time where the
// processor has it. ThreadSanitizer is not yet running when the clones' ifunc resolvers run at load
// time, so its build takes the plain loops, as the QV7_PORTABLE_VECTORS build does.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && \
    !defined(QV7_PORTABLE_VECTORS)
#define QV7_VECTOR_PASS __attribute__((target_clones("avx2", "default")))
#else
#define QV7_VECTOR_PASS
#endif
