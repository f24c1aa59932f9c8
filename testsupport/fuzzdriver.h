#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Entry point of a fuzz target (the libFuzzer convention).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The seed inputs of a fuzz target; the driver mutates them.
std::vector<std::string> FuzzSeeds();

// Writes an input to a scratch file of the process and returns its path (the
// readers under test read files).
std::string FuzzScratchFile(const uint8_t* data, size_t size);
void FuzzRemoveScratchFile();
