#!/usr/bin/env bash
# Runs the stored-analysis reader's fuzz target under libFuzzer (clang,
# -fsanitize=fuzzer) for a while, starting from its seeds. The target needs the
# reader and the database layer it reads through (Qt's SQL classes, SQLite):
# those sources and the system library are compiled with clang on their own
# (their Qt classes through moc), the objects kept between runs. Needs clang,
# libclang-rt-14-dev and the Qt and SQLite development files.
#   analysisdb/tests/fuzz/libfuzzer.sh <build dir> [seconds]
set -euo pipefail
build=$(realpath "$1")
seconds=${2:-60}
src=$(realpath "$(dirname "$0")/../../..")
out="$build/fuzz/storedanalysis"
mkdir -p "$out/corpus" "$out/moc"
ninja -C "$build" analysisdb_fuzz_storedanalysis >/dev/null
"$build/tests/analysisdb_fuzz_storedanalysis" --seeds "$out/corpus"
# The reader with the stored-analysis value it reads into, the part of the
# database layer under it, and the Qt classes of
# that part (their meta-objects made by moc, when a header is newer).
own=("$src/analysisdb/tests/fuzz/storedanalysis_fuzz.cpp" "$src/analysisdb/storedanalysisreader.cpp"
  "$src/analysisdb/analysisschema.cpp" "$src/engine/storedanalysis.cpp" "$src/framework/storednodes.cpp"
  "$src/framework/dbinfonode.cpp" "$src/framework/storedstate.cpp" "$src/framework/objectsloader.cpp")
for unit in database dataset dberror fielddef filterexpr serveraddress serverdialect serversession aliasfile; do
  own+=("$src/platform/$unit.cpp")
done
moc=/usr/lib/qt6/libexec/moc  # Qt 6's (the "moc" on the path may be Qt 5's)
[ -x "$moc" ] || moc="$(qtpaths6 --query QT_HOST_LIBEXECS)/moc"
for header in database dataset serversession; do
  generated="$out/moc/moc_$header.cpp"
  if [ ! -f "$generated" ] || [ "$src/platform/$header.h" -nt "$generated" ]; then
    "$moc" -I"$src" "$src/platform/$header.h" -o "$generated"
  fi
  own+=("$generated")
done
mapfile -t syslib < <(find "$src/syslib" -maxdepth 1 -name '*.cpp' | sort)
read -r -a qt <<< "$(pkg-config --cflags Qt6Core Qt6Sql sqlite3 libpq)"
mapfile -t objs < <("$src/scripts/clang-objects" "$build/fuzz/analysisdb-obj" \
  -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
  "${qt[@]}" -I"$src" -I"$build/generated" -- "${syslib[@]}" "${own[@]}")
read -r -a libs <<< "$(pkg-config --libs Qt6Sql Qt6Core sqlite3 libpq)"
clang++ -fsanitize=fuzzer,address,undefined "${objs[@]}" "${libs[@]}" -o "$out/fuzzer"
# Qt keeps what it loads (the SQL driver) to the end of the process: not our leaks.
LSAN_OPTIONS="suppressions=$src/testsupport/lsan.supp:print_suppressions=0" \
  "$out/fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=16384 \
  -artifact_prefix="$out/" "$out/corpus"
