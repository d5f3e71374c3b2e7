// A process-wide pool of interchangeable model instances of one class,
// used by index: created empty, filled once, emptied only at exit.
//
//   create(n, make)  n entries, entry i holding make(i); 0, or -1 (nothing
//                    changed) when n <= 0 or the pool already has entries
//   destory(i)       -1 index outside the pool, -2 entry already cleared,
//                    -3 entry without an instance, 0 instance destroyed and
//                    entry cleared; the pool keeps its length, so it still
//                    counts as filled and create keeps refusing
//   at(i)            the instance of entry i, or null
//
// The entry list is guarded by the pool's own mutex, so an initialiser that
// races a lookup on another thread is safe. An instance found by at() stays
// valid until its entry is destroyed, which happens only at exit; callers
// that share one instance between threads guard it themselves.
#ifndef VYZEL_UTILS_INSTANCE_POOL_HPP_
#define VYZEL_UTILS_INSTANCE_POOL_HPP_

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vyzel {
namespace pool {

template <class R>
class InstancePool {
 public:
  InstancePool() = default;
  InstancePool(const InstancePool&) = delete;
  InstancePool& operator=(const InstancePool&) = delete;
  ~InstancePool() { destory_all(); }

  // `make(int index)` returns a std::unique_ptr<R> (null leaves the entry
  // without an instance).
  template <class Make>
  int create(int n, Make&& make) {
    if (n <= 0) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!entries_.empty()) return -1;
    std::vector<std::unique_ptr<Entry>> built;
    built.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      auto entry = std::make_unique<Entry>();
      entry->instance = make(i);
      built.push_back(std::move(entry));
    }
    entries_ = std::move(built);
    return 0;
  }

  int destory(int i) {
    std::unique_ptr<R> doomed;
    std::unique_ptr<Entry> entry;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (i < 0 || static_cast<size_t>(i) >= entries_.size()) return -1;
      std::unique_ptr<Entry>& slot = entries_[static_cast<size_t>(i)];
      if (!slot) return -2;
      if (!slot->instance) return -3;
      doomed = std::move(slot->instance);
      entry = std::move(slot);
    }
    return 0;  // the instance is destroyed here, outside the lock
  }

  void destory_all() {
    for (int i = 0; i < size(); ++i) destory(i);
  }

  R* at(int i) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (i < 0 || static_cast<size_t>(i) >= entries_.size()) return nullptr;
    const std::unique_ptr<Entry>& slot = entries_[static_cast<size_t>(i)];
    return slot ? slot->instance.get() : nullptr;
  }

  int size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(entries_.size());
  }
  bool empty() const { return size() == 0; }

 private:
  struct Entry {
    std::unique_ptr<R> instance;
  };
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace pool
}  // namespace vyzel

#endif  // VYZEL_UTILS_INSTANCE_POOL_HPP_
