#!/usr/bin/env bash
# Instruction count of a fixed engine run under Callgrind: a figure that, unlike wall-clock time,
# does not depend on the machine's load, for comparing engine changes.
#
#   bench/callgrind_baseline.sh [1|8|64|w1|w8|w64]   one run only (w: worst-case settings);
#                                                    the three default-settings runs by default
#
# Builds bench/engine_callgrind_run.cpp with the shipping flags in build/callgrind and prints
# "engine_callgrind_run <factor>: <n> instructions". Needs valgrind (./build.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build/callgrind
mkdir -p "$dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKA_BUILD_BENCH=ON \
    -DVESKA_BUILD_TESTS=OFF > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" --target engine_callgrind_run -j "$(n=$(nproc 2>/dev/null || echo 4); echo $(( n < 8 ? n : 8 )))" > /dev/null

binary="$dir/bench/engine_callgrind_run"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for factor in ${1:-1 8 64}; do
    valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.$factor" "$binary" "$factor" \
        > /dev/null 2> "$out/log.$factor"
    count=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/log.$factor")
    echo "engine_callgrind_run $factor: $count instructions"
done
