/*
 * Shares numbered jobs between helper threads and the calling thread, and finds the box in which
 * two pictures differ. A run opens a round under the mutex and wakes the helpers; caller and
 * helpers then draw indexes from one counter until none are left. The round's fields exist once,
 * so runs must not overlap.
 */
#include "live/tiles.h"

#include "module/guard.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace host::live {

Workers::Workers(int threads) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

PngEncoder& Workers::own_encoder() {
  if (!own_) own_ = std::make_unique<PngEncoder>(PngFilter::kNone);
  return *own_;
}

void Workers::run(size_t count, const Job& job) {
  if (count == 0) return;
  // Made before the round opens: if this throws, no helper has been given `job`.
  PngEncoder& own = own_encoder();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job, count_ = count, next_ = 0, done_ = 0, failure_ = nullptr, ++round_;
  }
  wake_.notify_all();
  work(own);
  std::unique_lock<std::mutex> lock(mutex_);
  // Having no index left to take is not enough: a helper may still be inside `job`, which belongs
  // to the caller.
  finished_.wait(lock, [&] { return done_ == count_; });
  job_ = nullptr;
  if (failure_) std::rethrow_exception(failure_);
}

void Workers::loop() {
  guard::name_this_thread("drawing");
  std::unique_ptr<PngEncoder> encoder;
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A helper that wakes after the round has ended finds job_ null and sleeps on.
      wake_.wait(lock, [&] { return quit_ || (round_ != seen && job_ != nullptr); });
      if (quit_) return;
      seen = round_;
    }
    try {
      if (!encoder) encoder = std::make_unique<PngEncoder>(PngFilter::kNone);
    } catch (...) {
      continue;  // this thread sits the round out; the others take its share
    }
    work(*encoder);
  }
}

void Workers::work(PngEncoder& encoder) {
  for (;;) {
    size_t i;
    const Job* job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (job_ == nullptr || next_ >= count_) return;
      i = next_++;
      job = job_;
    }
    std::exception_ptr failure;
    try {
      (*job)(i, encoder);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure && !failure_) failure_ = failure;
    // A failed job counts as done too, or run() would wait forever.
    if (++done_ == count_) finished_.notify_all();
  }
}

Box changed_box(const Image& now, const Image& before) {
  if (before.rgb.empty() || before.width != now.width || before.height != now.height)
    return {0, 0, now.width, now.height};
  int x0 = now.width, y0 = now.height, x1 = 0, y1 = 0;
  const size_t row = static_cast<size_t>(now.width) * 3;
  for (int y = 0; y < now.height; ++y) {
    const uint8_t* a = now.at(0, y);
    const uint8_t* b = before.at(0, y);
    if (std::memcmp(a, b, row) == 0) continue;
    // Byte offsets; the rows differ, so both scans stop inside the row. Differing bytes 7 to 10
    // give pixels 2 and 3: x0 = 2, x1 = 4.
    size_t l = 0, h = row - 1;
    while (a[l] == b[l]) ++l;
    while (a[h] == b[h]) --h;
    x0 = std::min(x0, static_cast<int>(l / 3)), x1 = std::max(x1, static_cast<int>(h / 3) + 1);
    y0 = std::min(y0, y), y1 = y + 1;
  }
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace host::live
