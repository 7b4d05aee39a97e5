#!/bin/sh
# The spectrum frames against their transforms in time, natively on this PC as a processor without
# AVX runs them: a release build of the portable vector paths alone (QV7_PORTABLE_VECTORS: no AVX2
# clones, no AVX2 dB path) with FFTW told that the processor has no AVX (fftw_without_avx.c,
# preloaded into the build too, so that the build's measured wisdom is of the SSE2 codelets).
# Prints the capture benchmark's frame cases (their "ratio" counters: frame time / transform time).
# Usage: tests/measure/capture_without_avx.sh [BUILD_DIR]   (default: build-portable; made when missing)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-build-portable}
shim="$build/fftw_without_avx.so"
mkdir -p "$build"
cc -O2 -shared -fPIC "$here/fftw_without_avx.c" -o "$shim"
shim=$(cd "$(dirname "$shim")" && pwd)/$(basename "$shim")
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV7_PORTABLE_VECTORS=ON >/dev/null
LD_PRELOAD="$shim" cmake --build "$build" -j "${JOBS:-4}" --target measure_capture_bench >/dev/null
LD_PRELOAD="$shim" QV7_BUILD_DIR="$(cd "$build" && pwd)" QV7_SOURCE_DIR="$source_dir" \
    "$build/benchmarks/measure_capture_bench" --benchmark_filter='BM_CaptureFrameVsFft/' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
