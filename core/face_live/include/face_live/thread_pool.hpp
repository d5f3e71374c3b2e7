// The task pool behind the multi-sensor liveness checkers: worker threads,
// each bound to a first-in, first-out task queue, running tasks that carry a
// bound call. A checker derives from ThreadPool, runs one worker on one queue
// (init(1, 1), start()) and offers frames with CaseAsyncTasks, so that the
// host's camera callback never waits for a check.
//
// Every worker writes a start line and two exit lines to standard output,
// prefixed with its system thread id, under the print mutex of namespace dbg
// (separate from the log mutex).
//
// Ownership: a queued task belongs to the queue until a worker takes it, and
// then to the worker, which ends it with destroy() after run(). Tasks still
// queued when the pool stops are destroyed unrun. A task that throws is
// reported on standard error and destroyed; the worker goes on.
#ifndef VYZEL_FACE_LIVE_THREAD_POOL_HPP_
#define VYZEL_FACE_LIVE_THREAD_POOL_HPP_

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace dbg {

// The process-wide print mutex of the workers' lines. It lives in storage
// that is never destroyed, so workers of pools destroyed at process exit
// still find it.
class mutex_print {
 public:
  static std::mutex& m();
};

// Labels of threads by system id; a thread without one is "********".
class thids_t {
 public:
  static thids_t& instance();
  // The calling thread's label.
  std::string label() const;
  // Labels the calling thread (the pool itself labels nothing).
  void set_label(const std::string& label);

 private:
  thids_t() = default;
  mutable std::mutex mutex_;
  std::map<pthread_t, std::string> labels_;
};

struct thid_help {
  // The calling thread's system id as text.
  static std::string as_str();
  // The id in a string stream's pointer form: hexadecimal, "0x" first.
  static std::string as_str(pthread_t id);
};

}  // namespace dbg

namespace conc {

// A unit of work. It ends its life through destroy(), never through delete
// on this interface.
class Task {
 public:
  virtual void run(void* context) = 0;
  virtual void destroy() = 0;

 protected:
  ~Task() = default;
};

// A task holding one bound call (for the checkers a member function with its
// object and copies of its arguments); run() invokes it and ignores the
// context, destroy() deletes the task with what the call holds.
template <class F>
class AsyncTask final : public Task {
 public:
  explicit AsyncTask(const F& call) : call_(call) {}
  explicit AsyncTask(F&& call) : call_(std::move(call)) {}
  void run(void*) override { call_(); }
  void destroy() override { delete this; }

 private:
  ~AsyncTask() = default;
  F call_;
};

// The task that tells a worker to leave; workers know it by its address.
class ExitTask final : public Task {
 public:
  static ExitTask& instance();
  void run(void*) override {}
  void destroy() override {}

 private:
  ExitTask() = default;
};

// One queue of tasks in arrival order, served by one or more workers.
class ThreadQueue {
 public:
  ThreadQueue() = default;
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // Appends the task and wakes every waiting worker. The queue owns the task
  // from here on: on a queue that has been closed (its pool stopped) the
  // task is destroyed at once and the result is false.
  bool add_task(Task* task);

  // Appends the task only while no task waits, deciding and appending under
  // one lock, so concurrent producers never queue two. Otherwise, or on a
  // closed queue, the task is destroyed and the result is false.
  bool add_task_if_empty(Task* task);

  // Tasks waiting (not those running).
  size_t size() const;

  // Waits until no task waits and none runs, or until the timeout; true when
  // the queue drained in time.
  bool wait_idle(std::chrono::milliseconds timeout) const;

  // Tasks whose run() threw.
  size_t failed() const;

 private:
  friend class ThreadPool;

  // Waits for a task and takes it off the list; a real task counts as
  // running until finish().
  Task* take();
  void finish(bool failed);
  // Refuses further tasks and destroys the waiting ones.
  void close_and_discard();

  mutable std::mutex mutex_;
  std::condition_variable cond_;
  std::list<Task*> tasks_;
  mutable std::condition_variable idle_;
  size_t running_ = 0;
  size_t failed_ = 0;
  bool closed_ = false;
};

class ThreadPool {
 public:
  using ContextFn = std::function<void*(unsigned long)>;
  using QueueFn = std::function<unsigned long(unsigned long)>;

  // No queues and no threads; the context of every thread is null and every
  // thread maps to queue 0.
  ThreadPool();
  // stop(), then the queues are freed. A derived class whose tasks use its
  // own members calls stop() first in its own destructor, so that no task
  // runs on a half-destroyed object.
  virtual ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // n threads; thread i serves queue i / k (k = 0: queue 0 for all). Once,
  // before start().
  void init(unsigned long n, unsigned long k);
  // The value handed to every task thread i runs. Before start().
  void set_context(ContextFn context);

  // Makes the queues and starts the threads, in thread order. Only the
  // first call does anything; a pool without init starts none. A thread the
  // system refuses ends the start there.
  void start();

  // The queue of thread t, or null when there is none (before start, or a
  // thread number whose queue was never made).
  ThreadQueue* queuebythno(unsigned long t) const;

  // One exit task per started thread into its queue, then waits for every
  // thread to end and destroys the tasks left behind the exit tasks. Tasks
  // queued before the exit tasks still run. Idempotent; not from a task.
  void stop();

  // Waits until every queue is drained (see ThreadQueue::wait_idle), within
  // one timeout overall.
  bool wait_idle(std::chrono::milliseconds timeout) const;

  unsigned long thread_count() const { return static_cast<unsigned long>(threads_.size()); }
  size_t queue_count() const { return queues_.size(); }

  // The body of every worker thread.
  static void proc(ThreadQueue& queue, unsigned long poolthid, void* context);

 private:
  ContextFn context_;
  QueueFn queue_of_;
  std::map<unsigned long, std::unique_ptr<ThreadQueue>> queues_;
  std::vector<std::thread> threads_;
  unsigned long wanted_ = 0;
  bool started_ = false;
  bool stopped_ = false;
};

// Queues bound calls into a pool's queue of thread 0.
class CaseAsyncTasks {
 public:
  explicit CaseAsyncTasks(ThreadPool* pool) : pool_(pool) {}

  // Wraps a copy of the call in a task and queues it; false when the call
  // was dropped (no queue, or no memory for the task).
  template <class F>
  bool add_task(F const& call) {
    ThreadQueue* queue = pool_ ? pool_->queuebythno(0) : nullptr;
    if (queue == nullptr) return false;
    Task* task = nullptr;
    try {
      task = new AsyncTask<F>(call);
    } catch (...) {
      return false;
    }
    return queue->add_task(task);
  }

  // The checkers' producer rule in one call: a call is queued only while no
  // other waits (one may be running). make() builds the bound call, with its
  // deep copies of the frame, only when the queue looks free; the final
  // decision and the append happen under the queue's lock. False when the
  // frame was dropped: a frame waits already, there is no queue, or building
  // the call failed.
  template <class Make>
  bool add_task_if_idle(Make&& make) {
    ThreadQueue* queue = pool_ ? pool_->queuebythno(0) : nullptr;
    if (queue == nullptr || queue->size() != 0) return false;
    Task* task = nullptr;
    try {
      task = new AsyncTask<std::decay_t<decltype(make())>>(make());
    } catch (...) {
      return false;
    }
    return queue->add_task_if_empty(task);
  }

 private:
  ThreadPool* pool_;
};

}  // namespace conc

#endif  // VYZEL_FACE_LIVE_THREAD_POOL_HPP_
