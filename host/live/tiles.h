// The tick's pixel work shared out: a few threads beside the panel thread
// that draw changed placements and encode their tiles, one job per placement.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "module/threads.h"
#include "picture/image.h"
#include "picture/png.h"

namespace host::live {

// Made, run and destroyed by the panel thread. Its workers only run the jobs
// it hands them; a job touches pictures and what its own placement owns,
// never a module and never another job's data.
class Workers {
 public:
  // The job: an index, and the running thread's own PNG encoder (no row
  // filtering: tiles are small and local, and filtering trebles the time).
  using Job = std::function<void(size_t, PngEncoder&)>;

  // `threads` helpers; 0 runs every job on the calling thread.
  HOST_THREAD(panel) explicit Workers(int threads);
  HOST_THREAD(panel) ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs job(i) for every i below count, on the workers and the calling
  // thread; returns when all are done, rethrowing the first failure.
  HOST_THREAD(panel) void run(size_t count, const Job& job);

  // The calling thread's own encoder.
  HOST_THREAD(panel) PngEncoder& own_encoder();

 private:
  void loop();
  void work(PngEncoder& encoder);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  // Guarded by mutex_:
  const Job* job_ = nullptr;
  size_t count_ = 0, next_ = 0, done_ = 0;
  uint64_t round_ = 0;
  bool quit_ = false;
  std::exception_ptr failure_;
  // The calling thread's, made at its first use.
  std::unique_ptr<PngEncoder> own_;
};

// The box of pixels where `now` differs from `before` (same size): x, y, w, h;
// w = 0 where they are equal. A `before` without pixels differs everywhere.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
Box changed_box(const Image& now, const Image& before);

}  // namespace host::live
