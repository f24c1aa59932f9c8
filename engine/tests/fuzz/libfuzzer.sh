#!/usr/bin/env bash
# Runs the template text's fuzz target under libFuzzer (clang, -fsanitize=fuzzer)
# for a while, starting from its seeds: the tokenizer walk and the reading of
# the blocks (no model library is loaded, so every model type is refused). The
# test tree builds with g++, which has no libFuzzer; this builds the target and
# the core with clang on their own. Needs clang, libclang-rt-14-dev and FFTW.
#   engine/tests/fuzz/libfuzzer.sh <build dir> [seconds]
set -euo pipefail
build=$(realpath "$1")
seconds=${2:-60}
src=$(realpath "$(dirname "$0")/../../..")
out="$build/fuzz/templatetext"
mkdir -p "$out/corpus" "$out/obj"
ninja -C "$build" engine_fuzz_templatetext >/dev/null
"$build/tests/engine_fuzz_templatetext" --seeds "$out/corpus"
mapfile -t core < <(find "$src/syslib" "$src/framework" "$src/engine" -maxdepth 1 -name '*.cpp' | sort)
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -I"$src" -I"$build/generated")
# The core's objects are kept between runs and rebuilt when their source is newer.
objs=()
for f in "${core[@]}" "$src/engine/tests/fuzz/templatetext_fuzz.cpp" "$src/testsupport/fuzzscratch.cpp"; do
  o="$out/obj/$(echo "${f#$src/}" | tr / _).o"
  if [ ! -f "$o" ] || [ "$f" -nt "$o" ]; then
    clang++ "${flags[@]}" -c "$f" -o "$o" &
    while [ "$(jobs -rp | wc -l)" -ge 2 ]; do wait -n; done
  fi
  objs+=("$o")
done
wait
clang++ -fsanitize=fuzzer,address,undefined "${objs[@]}" -lfftw3 -ldl -o "$out/fuzzer"
"$out/fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 -artifact_prefix="$out/" "$out/corpus"
