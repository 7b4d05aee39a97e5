/* Preloaded into a program, tells FFTW's planner that the processor has no AVX: it then registers,
   measures and runs its SSE2 codelets only, as on an x86-64 without AVX (FFTW asks through these
   exported functions of its own). For tests/measure/capture_without_avx.sh. */
int fftwf_have_simd_avx(void) {
    return 0;
}
int fftw_have_simd_avx(void) {
    return 0;
}
