/*
 * Runs the indices of a loop on a shared pool of threads, with the calling thread taking part.
 * ParallelFor runs single-index, nested or single-threaded loops itself and passes the others to
 * one pool, which starts threads on demand and keeps them until the program ends. A job lies on
 * its caller's stack and is queued while it has indices to hand out; one mutex guards the queue
 * and the counters.
 */
#include "syslib/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace nv {

namespace {

std::atomic<int> g_override{0};

int DefaultThreads() {
  if (const char* text = std::getenv("NV_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // Text with trailing characters, zero and negative numbers fall through to the hardware count;
    // large numbers are capped at 256.
    if (end != text && *end == '\0' && n > 0) return static_cast<int>(std::min(n, 256L));
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// True in a pool thread and in a caller while it runs a body: loops started
// there run serially.
thread_local bool t_inside = false;

struct TJob {
  const std::function<void(long)>* body = nullptr;
  long count = 0;
  long next = 0;      // next index to hand out (under the pool's lock)
  long finished = 0;  // indices run to the end (under the pool's lock)
  int helpers = 0;    // pool threads working on the job
  int maxHelpers = 0;
  long failedIndex = -1;
  std::exception_ptr failure;
};

class TPool {
 public:
  ~TPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void Run(long count, const std::function<void(long)>& body, int threads) {
    TJob job;
    job.body = &body;
    job.count = count;
    // The caller works too, so 8 threads mean 7 helpers.
    job.maxHelpers = threads - 1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (static_cast<int>(threads_.size()) < job.maxHelpers) threads_.emplace_back([this] { Work(); });
      jobs_.push_back(&job);
    }
    wake_.notify_all();
    t_inside = true;
    std::unique_lock<std::mutex> lock(mutex_);
    long i;
    while (Claim(job, i)) RunOne(job, i, lock);
    // Helpers hold pointers to the local job, so it must outlive the last index they run.
    done_.wait(lock, [&] { return job.finished == job.count; });
    lock.unlock();
    t_inside = false;
    if (job.failure) std::rethrow_exception(job.failure);
  }

 private:
  // Hands out the job's next index; the job leaves the queue with its last one.
  bool Claim(TJob& job, long& index) {
    if (job.next >= job.count) return false;
    index = job.next++;
    if (job.next == job.count) jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    return true;
  }

  void RunOne(TJob& job, long index, std::unique_lock<std::mutex>& lock) {
    // The lock is held on entry and on return but not while the body runs, so other threads can
    // claim indices meanwhile.
    lock.unlock();
    std::exception_ptr error;
    try {
      (*job.body)(index);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    // A failure does not stop the other indices. The one with the lowest index is kept, whatever
    // order the threads finish in.
    if (error && (job.failedIndex < 0 || index < job.failedIndex)) {
      job.failedIndex = index;
      job.failure = error;
    }
    if (++job.finished == job.count) done_.notify_all();
  }

  void Work() {
    t_inside = true;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      TJob* job = nullptr;
      wake_.wait(lock, [&] {
        if (quit_) return true;
        for (TJob* j : jobs_)
          if (j->helpers < j->maxHelpers) {
            job = j;
            return true;
          }
        return false;
      });
      if (quit_) return;
      ++job->helpers;
      long i;
      while (Claim(*job, i)) RunOne(*job, i, lock);
      // The lock has been held since the last RunOne returned, so the caller cannot have left Run
      // yet and the job still exists.
      --job->helpers;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<TJob*> jobs_;
  std::vector<std::thread> threads_;
  bool quit_ = false;
};

TPool& Pool() {
  static TPool pool;
  return pool;
}

}  // namespace

int WorkerThreads() {
  const int set = g_override.load();
  if (set > 0) return set;
  // Computed once, so later changes of NV_THREADS have no effect.
  static const int fallback = DefaultThreads();
  return fallback;
}

void SetWorkerThreads(int count) { g_override.store(count > 0 ? count : 0); }

void ParallelFor(long count, const std::function<void(long)>& body) {
  if (count <= 0) return;
  const int threads = static_cast<int>(std::min<long>(WorkerThreads(), count));
  if (threads <= 1 || t_inside) {
    // Here an exception ends the loop at once, whereas the pool runs the remaining indices before
    // it rethrows.
    for (long i = 0; i < count; ++i) body(i);
    return;
  }
  Pool().Run(count, body, threads);
}

}  // namespace nv
