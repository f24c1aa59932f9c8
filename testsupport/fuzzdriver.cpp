// A bounded, deterministic stand-in for the libFuzzer engine: runs the target
// on its seeds and on a fixed number of mutations of them drawn from a seeded
// generator, so a run under the sanitizers is repeatable and takes seconds.
// Arguments: [iterations] [files...]; given files are run as they are.
// "--seeds DIR" writes the seeds into DIR (the corpus of a libFuzzer run).
#include "testsupport/fuzzdriver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <utility>

namespace {

// The slowest input so far, reported at the end (libFuzzer's -timeout is the limit).
double g_slowest = 0;

void Run(const std::string& input) {
  const auto start = std::chrono::steady_clock::now();
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  g_slowest =
      std::max(g_slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

std::string Mutate(std::string s, std::mt19937& rng) {
  auto pick = [&rng](size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  static const uint32_t interesting[] = {0,          1,       0xFF,    0x7F,       0x80,
                                         0xFFFF,     0x10000, 0x10001, 0x7FFFFFFF, 0x80000000,
                                         0xFFFFFFFF, 512,     513,     328,        536};
  static const char text[] = "0123456789+-.,eE \t\r\n#ChnCountsData:{};>";
  // Whole lines of the line-based formats: their starts and ends.
  const auto lineAt = [&s, &pick]() -> std::pair<size_t, size_t> {
    const size_t at = pick(s.size());
    const size_t begin = s.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t start = at == 0 || begin == std::string::npos ? 0 : begin + 1;
    const size_t end = s.find('\n', start);
    return {start, end == std::string::npos ? s.size() : end + 1};
  };
  static const char* const numbers[] = {"0",          "-1",          "1",     "65536",  "65537", "64000000",
                                        "2147483647", "-2147483648", "1e308", "-1e308", "nan",   "inf",
                                        "",           "0.5",         "True",  "(None)"};
  const int steps = 1 + static_cast<int>(pick(4));
  for (int i = 0; i < steps; ++i) {
    switch (pick(11)) {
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
      case 7:  // remove a line
        if (!s.empty()) {
          const auto [start, end] = lineAt();
          s.erase(start, end - start);
        }
        break;
      case 8:  // copy a line elsewhere, or insert an empty block
        if (!s.empty()) {
          const auto [start, end] = lineAt();
          const std::string line = pick(4) == 0 ? std::string("{\n}\n") : s.substr(start, end - start);
          s.insert(lineAt().first, line);
        }
        break;
      case 9:  // a value after "=" becomes a number of the edges
        if (!s.empty()) {
          const auto [start, end] = lineAt();
          const size_t equals = s.find('=', start);
          if (equals != std::string::npos && equals < end) {
            const size_t stop = end > start && s[end - 1] == '\n' ? end - 1 : end;
            s.replace(equals + 1, stop - equals - 1, numbers[pick(std::size(numbers))]);
          }
        }
        break;
      case 10:  // swap two lines
        if (!s.empty()) {
          auto [a0, a1] = lineAt();
          auto [b0, b1] = lineAt();
          if (a0 > b0) {
            std::swap(a0, b0);
            std::swap(a1, b1);
          }
          if (a1 <= b0) {
            const std::string second = s.substr(b0, b1 - b0);
            const std::string first = s.substr(a0, a1 - a0);
            s.replace(b0, b1 - b0, first);
            s.replace(a0, a1 - a0, second);
          }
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
  std::printf("%ld mutated inputs and %zu seeds run; the slowest took %.3f s\n", iterations, seeds.size(),
              g_slowest);
  return 0;
}
