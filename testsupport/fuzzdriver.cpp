// A bounded, deterministic stand-in for the libFuzzer engine: runs the target
// on its seeds and on a fixed number of mutations of them drawn from a seeded
// generator, so a run under the sanitizers is repeatable and takes seconds.
// Arguments: [iterations] [files...]; given files are run as they are.
// "--seeds DIR" writes the seeds into DIR (the corpus of a libFuzzer run).
#include "testsupport/fuzzdriver.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

void Run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

std::string Mutate(std::string s, std::mt19937& rng) {
  auto pick = [&rng](size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  static const uint32_t interesting[] = {0,          1,       0xFF,    0x7F,       0x80,
                                         0xFFFF,     0x10000, 0x10001, 0x7FFFFFFF, 0x80000000,
                                         0xFFFFFFFF, 512,     513,     328,        536};
  static const char text[] = "0123456789+-.,eE \t\r\n#ChnCountsData:{};>";
  const int steps = 1 + static_cast<int>(pick(4));
  for (int i = 0; i < steps; ++i) {
    switch (pick(7)) {
      case 0:  // flip a bit
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1:  // a 32-bit little-endian value at an aligned offset
        if (s.size() >= 4) {
          const size_t at = pick(s.size() / 4) * 4;
          const uint32_t v = interesting[pick(std::size(interesting))];
          for (int b = 0; b < 4; ++b) s[at + b] = static_cast<char>(v >> (8 * b));
        }
        break;
      case 2:  // a character of the text formats
        if (!s.empty()) s[pick(s.size())] = text[pick(sizeof text - 1)];
        break;
      case 3:  // insert characters
        s.insert(pick(s.size() + 1), std::string(1 + pick(8), text[pick(sizeof text - 1)]));
        break;
      case 4:  // erase a run
        if (!s.empty()) {
          const size_t at = pick(s.size());
          s.erase(at, 1 + pick(16));
        }
        break;
      case 5:  // truncate
        s.resize(pick(s.size() + 1));
        break;
      case 6:  // duplicate a chunk
        if (!s.empty()) {
          const size_t at = pick(s.size());
          s.insert(pick(s.size() + 1), s.substr(at, 1 + pick(64)));
        }
        break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--seeds") {
    std::filesystem::create_directories(argv[2]);
    const std::vector<std::string> seeds = FuzzSeeds();
    for (size_t i = 0; i < seeds.size(); ++i)
      std::ofstream(std::filesystem::path(argv[2]) / ("seed-" + std::to_string(i)), std::ios::binary)
          << seeds[i];
    return 0;
  }
  const long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    Run(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  const std::vector<std::string> seeds = FuzzSeeds();
  for (const std::string& seed : seeds) Run(seed);
  std::mt19937 rng(20261216);
  std::vector<std::string> pool = seeds;
  for (long i = 0; i < iterations && !pool.empty(); ++i) {
    std::string input = Mutate(pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)], rng);
    Run(input);
    // Keep some mutants so that mutations stack up over the run.
    if (i % 16 == 0 && pool.size() < 256 && input.size() < (1u << 20)) pool.push_back(std::move(input));
  }
  FuzzRemoveScratchFile();
  std::printf("%ld mutated inputs and %zu seeds run\n", iterations, seeds.size());
  return 0;
}
