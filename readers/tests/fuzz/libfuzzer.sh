#!/usr/bin/env bash
# Runs a fuzz target of the measurement readers under libFuzzer (clang,
# -fsanitize=fuzzer) for a while, starting from the target's seeds:
#   phdreader   the PHD histogram reader and importer
#   textreader  the readers of curve text files
#   curvememo   the reader of stored curve texts (syslib/curvememo.cpp)
# The test tree builds with g++, which has no libFuzzer; this builds the target,
# the readers and the system library with clang on their own. Needs clang and
# libclang-rt-14-dev.
#   readers/tests/fuzz/libfuzzer.sh <build dir> phdreader|textreader|curvememo [seconds]
set -euo pipefail
build=$(realpath "$1")
target=$2
seconds=${3:-60}
src=$(realpath "$(dirname "$0")/../../..")
case "$target" in
  phdreader|textreader)
    ninja_target=readers_fuzz_$target
    own=("$src/readers/tests/fuzz/${target}_fuzz.cpp") ;;
  curvememo)
    ninja_target=measurementdb_fuzz_curvememo
    own=("$src/measurementdb/tests/fuzz/curvememo_fuzz.cpp") ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac
out="$build/fuzz/$target"
mkdir -p "$out/corpus"
ninja -C "$build" "$ninja_target" >/dev/null
"$build/tests/$ninja_target" --seeds "$out/corpus"
# The readers and the system library are compiled once for every target
# (scripts/clang-objects keeps them in one folder of the build).
mapfile -t sources < <(find "$src/syslib" "$src/readers" -maxdepth 1 -name '*.cpp' | sort)
mapfile -t objs < <("$src/scripts/clang-objects" "$build/fuzz/reader-obj" \
  -std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" -I"$build/generated" -- \
  "${sources[@]}" "$src/testsupport/fuzzscratch.cpp" "${own[@]}")
clang++ -fsanitize=fuzzer,address,undefined "${objs[@]}" -o "$out/fuzzer"
"$out/fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 -artifact_prefix="$out/" "$out/corpus"
