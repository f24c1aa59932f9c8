#!/usr/bin/env bash
# Runs a reader's fuzz target under libFuzzer (clang, -fsanitize=fuzzer) for a
# while, starting from the target's seeds. The test tree builds with g++, which
# has no libFuzzer; this builds the target, the readers and the system library
# with clang on their own. Needs clang and libclang-rt-14-dev.
# The stored-experiment target needs the core and the plug-ins: they are built
# with clang in a tree of their own, <build dir>/fuzz/experiment/tree.
#   halyard/tests/fuzz/libfuzzer.sh <build dir> phdreader|textreader|curvememo|experiment [seconds]
set -euo pipefail
build=$(realpath "$1")
target=$2
seconds=${3:-60}
src=$(realpath "$(dirname "$0")/../../..")
out="$build/fuzz/$target"
mkdir -p "$out/corpus"
ninja -C "$build" "halyard_fuzz_$target" >/dev/null
"$build/tests/halyard_fuzz_$target" --seeds "$out/corpus"
if [ "$target" = experiment ]; then
  cp "$src"/halyard/tests/fuzz/experiments/* "$out/corpus/"
  tree="$out/tree"
  flags="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  CC=clang CXX=clang++ "$src/scripts/configure" "$tree" -DCMAKE_BUILD_TYPE=None -DNV_BUILD_TESTS=OFF \
    -DNV_LIBFUZZER=ON "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined" "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=address,undefined"
  ninja -C "$tree" -j "${NV_JOBS:-2}" halyard_libfuzzer_experiment | grep -v "^\[" || true
  test -x "$tree/bin/halyard_libfuzzer_experiment"
  # Plug-ins with dialogs bring Qt, whose leaks at exit are not ours. The
  # coverage instrumentation makes the initial-guess loops about four times
  # slower than the sanitizer build of the test tree (where no input takes a
  # second): the time limit allows for that.
  LSAN_OPTIONS="suppressions=$src/testsupport/lsan.supp:print_suppressions=0" \
    "$tree/bin/halyard_libfuzzer_experiment" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=4096 -malloc_limit_mb=256 \
    -max_len=65536 -artifact_prefix="$out/" "$out/corpus"
  exit
fi
# The readers and the system library are compiled once for the three readers'
# targets (scripts/clang-objects keeps them in one folder of the build).
mapfile -t sources < <(find "$src/syslib" "$src/halyard/readers" -maxdepth 1 -name '*.cpp' | sort)
mapfile -t objs < <("$src/scripts/clang-objects" "$build/fuzz/reader-obj" \
  -std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" -I"$build/generated" -- \
  "${sources[@]}" "$src/testsupport/fuzzscratch.cpp" "$src/halyard/tests/fuzz/${target}_fuzz.cpp")
clang++ -fsanitize=fuzzer,address,undefined "${objs[@]}" -o "$out/fuzzer"
"$out/fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 -artifact_prefix="$out/" "$out/corpus"
