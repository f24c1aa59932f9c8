#!/usr/bin/env bash
# Runs a reader's fuzz target under libFuzzer (clang, -fsanitize=fuzzer) for a
# while, starting from the target's seeds. The test tree builds with g++, which
# has no libFuzzer; this builds the target, the readers and the system library
# with clang on their own. Needs clang and libclang-rt-14-dev.
#   halyard/tests/fuzz/libfuzzer.sh <build dir> phdreader|textreader|curvememo [seconds]
set -euo pipefail
build=$(realpath "$1")
target=$2
seconds=${3:-60}
src=$(realpath "$(dirname "$0")/../../..")
out="$build/fuzz/$target"
mkdir -p "$out/corpus"
ninja -C "$build" "halyard_fuzz_$target" >/dev/null
"$build/tests/halyard_fuzz_$target" --seeds "$out/corpus"
mapfile -t syslib < <(find "$src/syslib" -maxdepth 1 -name '*.cpp' | sort)
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" -I"$build/generated" \
  "$src/halyard/tests/fuzz/${target}_fuzz.cpp" "$src/testsupport/fuzzscratch.cpp" \
  "$src"/halyard/readers/*.cpp "${syslib[@]}" -o "$out/fuzzer"
"$out/fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 -artifact_prefix="$out/" "$out/corpus"
