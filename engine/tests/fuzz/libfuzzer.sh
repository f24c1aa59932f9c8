#!/usr/bin/env bash
# Runs a fuzz target over the shared core under libFuzzer (clang,
# -fsanitize=fuzzer) for a while, starting from its seeds:
#   templatetext    the template text: the tokenizer walk and the reading of the
#                   blocks (no model library is loaded, so every model type is
#                   refused)
#   templateparser  the templates program's parser of template texts
# The test tree builds with g++, which has no libFuzzer; this builds the target
# and the core with clang on their own, keeping the objects between runs. Needs
# clang, libclang-rt-14-dev and FFTW.
#   engine/tests/fuzz/libfuzzer.sh <build dir> [seconds] [target]
set -euo pipefail
build=$(realpath "$1")
seconds=${2:-60}
target=${3:-templatetext}
src=$(realpath "$(dirname "$0")/../../..")
case "$target" in
  templatetext)
    ninja_target=engine_fuzz_templatetext
    own=("$src/engine/tests/fuzz/templatetext_fuzz.cpp") ;;
  templateparser)
    ninja_target=quillon_fuzz_templateparser
    own=("$src/quillon/templateparser/tests/fuzz/templateparser_fuzz.cpp"
      "$src/quillon/templateparser/templateparser.cpp") ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac
out="$build/fuzz/$target"
mkdir -p "$out/corpus"
ninja -C "$build" "$ninja_target" >/dev/null
"$build/tests/$ninja_target" --seeds "$out/corpus"
mapfile -t core < <(find "$src/syslib" "$src/framework" "$src/engine" -maxdepth 1 -name '*.cpp' | sort)
mapfile -t objs < <("$src/scripts/clang-objects" "$build/fuzz/core-obj" \
  -std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" -I"$build/generated" -- "${core[@]}" "${own[@]}" "$src/testsupport/fuzzscratch.cpp")
clang++ -fsanitize=fuzzer,address,undefined "${objs[@]}" -lfftw3 -ldl -o "$out/fuzzer"
"$out/fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 -artifact_prefix="$out/" "$out/corpus"
