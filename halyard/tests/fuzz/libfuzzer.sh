#!/usr/bin/env bash
# Runs the stored-experiment fuzz target under libFuzzer (clang,
# -fsanitize=fuzzer) for a while, starting from its seeds and the damaged
# experiments kept beside it. The target needs the core and the plug-ins: they
# are built with clang in a tree of their own, <build dir>/fuzz/experiment/tree.
# Needs clang and libclang-rt-14-dev. (The readers' targets have a script of
# their own: readers/tests/fuzz/libfuzzer.sh.)
#   halyard/tests/fuzz/libfuzzer.sh <build dir> experiment [seconds]
set -euo pipefail
build=$(realpath "$1")
target=$2
seconds=${3:-60}
src=$(realpath "$(dirname "$0")/../../..")
if [ "$target" != experiment ]; then
  echo "unknown target $target" >&2
  exit 2
fi
out="$build/fuzz/$target"
mkdir -p "$out/corpus"
ninja -C "$build" "halyard_fuzz_$target" >/dev/null
"$build/tests/halyard_fuzz_$target" --seeds "$out/corpus"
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
