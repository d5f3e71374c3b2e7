// Pools of interchangeable model instances: FaceObjectProxy<R> holds at most
// one runner R, conc::ObjectBox<P> is an ordered list of owned proxies. The
// position in the list is the instance index every pooled operation takes.
//
// A pool is filled once: create() on a pool that has entries changes
// nothing and returns -1, so an initialiser called twice loads its model
// once. destory(i) empties entry i but keeps the list's length, so the pool
// still counts as filled and the emptied entry as holding no instance.
//
// Both templates take any runner class: one built from a deciphered model
// buffer (R(const char*, long)), from a model path (R(const std::string&)),
// or from nothing (R()). No lock: pools are filled at set-up, and one
// instance serves one thread at a time.
// Nothing here lets an exception out: a runner construction that throws
// leaves the pool as it was and create() returns -1.
#ifndef VYZEL_UTILS_OBJECT_BOX_HPP_
#define VYZEL_UTILS_OBJECT_BOX_HPP_

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "utils/logging.hpp"

template <class R>
class FaceObjectProxy {
 public:
  using Runner = R;

  FaceObjectProxy() = default;
  FaceObjectProxy(const FaceObjectProxy&) = delete;
  FaceObjectProxy& operator=(const FaceObjectProxy&) = delete;

  // Builds the runner from the arguments (a model buffer and its length, or
  // none) when the proxy holds none; otherwise keeps the held runner and
  // says so on the value log. May throw what R's constructor throws.
  template <class... Args>
  void create(Args&&... args) {
    if (object_) {
      VZ_DATA_LOG("object has been created before!!!!\n");
      return;
    }
    object_.reset(new R(std::forward<Args>(args)...));
  }

  // Deletes the runner, if any.
  void destroy() { object_.reset(); }

  R* get() const { return object_.get(); }

 private:
  std::unique_ptr<R> object_;
};

namespace conc {

template <class P>
class ObjectBox {
 public:
  using Proxy = P;
  using Runner = typename P::Runner;

  ObjectBox() = default;
  ~ObjectBox() { destory_all(); }
  ObjectBox(const ObjectBox&) = delete;
  ObjectBox& operator=(const ObjectBox&) = delete;

  // n instances, each built from the same arguments (the caller keeps and
  // frees a model buffer). 0, or -1 for n <= 0, a pool that already has
  // entries, or a construction that failed (then nothing is kept). The
  // runners' own load failures are theirs: an instance whose model did not
  // load is an instance without a network.
  template <class... Args>
  int create(int n, const Args&... args) {
    if (n <= 0 || !list_.empty()) return -1;
    try {
      std::vector<std::unique_ptr<P>> built;
      built.reserve(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        built.emplace_back(new P());
        built.back()->create(args...);
      }
      list_.swap(built);
      return 0;
    } catch (...) {
      return -1;
    }
  }

  // Empties entry i: -1 for i outside 0 .. size() - 1, -2 for an entry
  // without proxy, -3 for a proxy without runner, 0 once the runner and the
  // proxy are destroyed.
  int destory(int i) {
    if (i < 0 || static_cast<size_t>(i) >= list_.size()) return -1;
    std::unique_ptr<P>& entry = list_[static_cast<size_t>(i)];
    if (!entry) return -2;
    if (entry->get() == nullptr) return -3;
    entry->destroy();
    entry.reset();
    return 0;
  }

  // destory(i) for every index; the list keeps its length.
  void destory_all() {
    for (size_t i = 0; i < list_.size(); ++i) destory(static_cast<int>(i));
  }

  // Instance i, or null when the pool has none there (an index out of
  // range, an empty pool, an emptied entry).
  Runner* at(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= list_.size()) return nullptr;
    const std::unique_ptr<P>& entry = list_[static_cast<size_t>(i)];
    return entry ? entry->get() : nullptr;
  }

  // The proxy of entry i, or null (an index out of range, an emptied
  // entry). A proxy emptied through it stays in the list without a runner.
  P* proxy(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= list_.size()) return nullptr;
    return list_[static_cast<size_t>(i)].get();
  }

  // The list's length, emptied entries included.
  int size() const { return static_cast<int>(list_.size()); }
  // True while the list has no entries (emptied entries still count).
  bool empty() const { return list_.empty(); }

 private:
  std::vector<std::unique_ptr<P>> list_;
};

}  // namespace conc

#endif  // VYZEL_UTILS_OBJECT_BOX_HPP_
