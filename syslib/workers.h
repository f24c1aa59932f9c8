#pragma once
#include <functional>

namespace nv {

// The threads a parallel loop uses: SetWorkerThreads when set, else NV_THREADS
// from the environment when it holds a positive number, else the hardware's
// count (at least 1).
int WorkerThreads();
// Overrides the count for the whole process; 0 returns to the default.
void SetWorkerThreads(int count);

// Runs body(i) once for every i in [0, count) on up to WorkerThreads() threads
// of a process-wide pool, the calling thread among them, and returns when all
// have run. Indices are handed out in rising order; a body must only write what
// belongs to its own index, so that the results do not depend on the number of
// threads. An exception of a body is rethrown in the caller (the one of the
// lowest index) after the loop. Loops from several threads at once share the
// pool; a loop started inside a body runs in that body's thread.
void ParallelFor(long count, const std::function<void(long)>& body);

}  // namespace nv
