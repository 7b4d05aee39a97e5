#!/bin/sh
# The device budget in instructions: runs tests/counts/screen_counts (one pass and one drawing of
# every screen on replayed samples) as the board's build under qemu-arm (a Cortex-A9) with the
# instruction counter plugin, as the PC's build under callgrind, and as the PC's build under
# qemu-x86_64 on a processor without AVX (Nehalem: the portable vector paths, FFTW's SSE codelets),
# and prints a table of the windows and one of the screens (their threads' passes plus the drawing).
#
# Counts are the meter's own instructions: what the bench executes for a call of the seam's device
# side (the models that stand in for the board's drivers, its logs, the virtual clock) is left out,
# and shown apart for the board ("seam"). The budget is 37.5 M instructions for a 150-ms pass (a
# quarter of a 1 GHz core, at about an instruction a cycle).
#
# Usage: tests/counts/count_screens.sh PC_BUILD_DIR ARM_BUILD_DIR
#   (both built with their screen_counts target; the PC's also with insn_count_plugin)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
pc=$(cd "${1:?PC build folder}" && pwd)
arm=$(cd "${2:?board build folder}" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/screen-counts-XXXXXX")
trap 'rm -rf "$out"' EXIT
netns="$here/../../bench/netns-run"
plugin="$pc/benchmarks/libinsn_count_plugin.so"

fail() {
    echo "$1 failed:"
    tail -20 "$2"
    exit 1
}

# The board: qemu-arm as a Cortex-A9 through the multiarch loader (no -L).
"$netns" qemu-arm -cpu cortex-a9 -plugin "$plugin,out=$out/arm.txt" "$arm/benchmarks/screen_counts" \
    >"$out/labels.txt" 2>"$out/arm-stderr.txt" || fail "the board's run" "$out/arm-stderr.txt"
# The PC without AVX.
"$netns" qemu-x86_64 -cpu Nehalem -plugin "$plugin,out=$out/sse.txt" "$pc/benchmarks/screen_counts" \
    >/dev/null 2>"$out/sse-stderr.txt" || fail "the PC's run without AVX" "$out/sse-stderr.txt"
# The PC as it is, under callgrind: the markers zero and dump the counts (one file a window, in
# order); the seam's share is the inclusive cost of qv7_bench_seam in each.
"$netns" valgrind --tool=callgrind --callgrind-out-file="$out/cg.%p" "$pc/benchmarks/screen_counts" \
    >/dev/null 2>"$out/pc-stderr.txt" || fail "the PC's run" "$out/pc-stderr.txt"
for f in $(ls "$out"/cg.*.* | sort -t. -k3 -n); do
    callgrind_annotate --inclusive=yes "$f" 2>/dev/null | awk '
        function count(text) { gsub(",", "", text); return text + 0 }
        /PROGRAM TOTALS/ { total = count($1) }
        /:qv7_bench_seam \[/ { seam = count($1) }
        END { print total - seam }'
done >"$out/pc.txt"

awk -v arm="$out/arm.txt" -v sse="$out/sse.txt" -v pc="$out/pc.txt" '
    function read_plugin(file, own, seam,    line, f) {
        while ((getline line < file) > 0) {
            split(line, f, " ")
            if (f[1] == "window") { own[f[2]] = f[4] - f[7]; seam[f[2]] = f[7]; doubles[file, f[2]] = f[5] }
        }
    }
    BEGIN {
        read_plugin(arm, a, aseam)
        read_plugin(sse, s, sseam)
        k = 0
        while ((getline line < pc) > 0) x[k++] = line
        budget = 37.5e6
        n = 0; m = 0
    }
    $1 == "window" { screen[n] = $2; kind[n] = $3; n++ }
    END {
        printf "%-22s %-20s %12s %8s %10s %9s %12s %12s\n", "screen", "window", "ARM", "% 37.5M", "ARM seam",
               "ARM f64", "x86-64", "x86 no AVX"
        for (i = 0; i < n; i++) {
            printf "%-22s %-20s %12d %7.1f%% %10d %9d %12d %12d\n", screen[i], kind[i], a[i], 100 * a[i] / budget,
                   aseam[i], doubles[arm, i], x[i], s[i]
            # The echo profile and the frames are parts shown apart: no screen total holds them.
            if (kind[i] == "echo-profile" || screen[i] ~ /^Frame/) continue
            ta[screen[i]] += a[i]; tx[screen[i]] += x[i]; ts[screen[i]] += s[i]
            if (!(screen[i] in seen)) { seen[screen[i]] = 1; order[m++] = screen[i] }
        }
        printf "\n%-22s %12s %8s %12s %12s\n", "screen (pass + drawing)", "ARM", "% 37.5M", "x86-64", "x86 no AVX"
        for (j = 0; j < m; j++) {
            t = order[j]
            printf "%-22s %12d %7.1f%% %12d %12d\n", t, ta[t], 100 * ta[t] / budget, tx[t], ts[t]
        }
        # The spectrum frame of 4096 points against its transform (the windows "own" and "fft").
        for (i = 0; i < n; i++) {
            if (screen[i] !~ /^Frame/) continue
            if (kind[i] == "own") { fa = a[i]; fx = x[i]; fs = s[i] }
            if (kind[i] == "fft") { ga = a[i]; gx = x[i]; gs = s[i] }
        }
        if (ga && gx && gs)
            printf "\n4096-point frame / its FFT: ARM %.2f, x86-64 %.2f, x86 no AVX %.2f\n", fa / ga, fx / gx, fs / gs
    }' "$out/labels.txt"
