// The alias file of 1,000, 10,000 and 100,000 aliases: reading the list as the
// programs do (TAliasFile::Aliases), and one AddAlias of the installer's library
// (loaded with dlopen as an installer loads it) adding a new alias, which reads,
// changes and writes the whole file under its lock. Both take the same time per
// alias at every size (the per_alias counter).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/aliasfile.h"

namespace {

// A machine alias file of count aliases in a temporary folder, which the
// standard places point at ($XDG_CONFIG_DIRS), and an empty user file.
struct AliasFolder {
  QTemporaryDir dir;
  explicit AliasFolder(int count) {
    QDir().mkpath(dir.filePath("machine/Zentrik"));
    QDir().mkpath(dir.filePath("home/Zentrik"));
    QByteArray text = "# Database aliases\n[Aliases]\n";
    for (int i = 0; i < count; ++i)
      text += "Alias" + QByteArray::number(i) + "=/data/databases/alias" + QByteArray::number(i) + "\n";
    QFile file(dir.filePath("machine/Zentrik/aliases.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
      throw std::runtime_error("cannot write the alias file");
    qputenv("XDG_CONFIG_DIRS", dir.filePath("machine").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("home").toUtf8());
  }
};

using AddAliasFn = unsigned char (*)(const char*, const char*);

AddAliasFn LoadAddAlias() {
  const auto lib =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib/libaliasmaker.so";
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(dlerror());
  return reinterpret_cast<AddAliasFn>(dlsym(handle, "AddAlias"));
}

void PerAlias(benchmark::State& state) {
  state.counters["per_alias"] =
      benchmark::Counter(static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReadAliases(benchmark::State& state) {
  AliasFolder folder(static_cast<int>(state.range(0)));
  const nv::TAliasFile file;
  for (auto _ : state) benchmark::DoNotOptimize(file.Aliases());
  PerAlias(state);
}
BENCHMARK(BM_ReadAliases)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AddAlias(benchmark::State& state) {
  AliasFolder folder(static_cast<int>(state.range(0)));
  const AddAliasFn addAlias = LoadAddAlias();
  nv::TAliasFile file;
  for (auto _ : state) {
    if (addAlias("NewAlias", "/data/databases/new") != 1) state.SkipWithError("AddAlias failed");
    // The file goes back to its size, so every call adds to the same count.
    state.PauseTiming();
    file.RemoveAlias("NewAlias", nv::TAliasScope::Machine);
    state.ResumeTiming();
  }
  PerAlias(state);
}
BENCHMARK(BM_AddAlias)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
