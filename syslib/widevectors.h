#pragma once

// NV_WIDE_VECTORS before a function with loops over arrays compiles it twice, for
// processors with 256-bit vector registers and for all others, and picks the one the
// processor runs at load time. Only the width of the vectors differs: every element
// gets the same operations in the same order (no fused multiply-add), so the results
// are the same on every processor. The clang of the fuzzers builds only the default.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define NV_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define NV_WIDE_VECTORS
#endif
