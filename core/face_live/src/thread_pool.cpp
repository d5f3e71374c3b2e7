#include "thread_pool.hpp"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <sstream>
#include <utility>

namespace dbg {

std::mutex& mutex_print::m() {
  // Never destroyed: workers of pools that die at process exit print after
  // function-local statics made later than their pool are gone.
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}

thids_t& thids_t::instance() {
  static thids_t* const registry = new thids_t;
  return *registry;
}

std::string thids_t::label() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = labels_.find(pthread_self());
  return it == labels_.end() ? std::string("********") : it->second;
}

void thids_t::set_label(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  labels_[pthread_self()] = label;
}

std::string thid_help::as_str() { return as_str(pthread_self()); }

std::string thid_help::as_str(pthread_t id) {
  std::ostringstream out;
  out << reinterpret_cast<void*>(static_cast<uintptr_t>(id));
  return out.str();
}

}  // namespace dbg

namespace conc {

namespace {

// One worker line: the "[id] label " prefix of the calling thread and the
// caller's text, written and flushed under the print mutex.
void WorkerLine(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WorkerLine(FILE* stream, const char* format, ...) {
  const std::string id = dbg::thid_help::as_str();
  const std::string label = dbg::thids_t::instance().label();
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(dbg::mutex_print::m());
  std::fprintf(stream, "[%6s] %s %s", id.c_str(), label.c_str(), text);
  std::fflush(stream);
}

}  // namespace

ExitTask& ExitTask::instance() {
  static ExitTask exit;
  return exit;
}

bool ThreadQueue::add_task(Task* task) {
  if (task == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_) {
      tasks_.push_back(task);
      cond_.notify_all();
      return true;
    }
  }
  task->destroy();
  return false;
}

bool ThreadQueue::add_task_if_empty(Task* task) {
  if (task == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_ && tasks_.empty()) {
      tasks_.push_back(task);
      cond_.notify_all();
      return true;
    }
  }
  task->destroy();
  return false;
}

size_t ThreadQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

bool ThreadQueue::wait_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return tasks_.empty() && running_ == 0; });
}

size_t ThreadQueue::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

Task* ThreadQueue::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [this] { return !tasks_.empty(); });
  Task* task = tasks_.front();
  tasks_.pop_front();
  if (task != &ExitTask::instance()) ++running_;
  return task;
}

void ThreadQueue::finish(bool failed) {
  std::lock_guard<std::mutex> lock(mutex_);
  --running_;
  if (failed) ++failed_;
  idle_.notify_all();
}

void ThreadQueue::close_and_discard() {
  std::list<Task*> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    left.swap(tasks_);
    idle_.notify_all();
  }
  for (Task* task : left) task->destroy();
}

ThreadPool::ThreadPool()
    : context_([](unsigned long) -> void* { return nullptr; }),
      queue_of_([](unsigned long) -> unsigned long { return 0; }) {}

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::init(unsigned long n, unsigned long k) {
  if (started_) return;
  if (k == 0) {
    queue_of_ = [](unsigned long) -> unsigned long { return 0; };
  } else {
    queue_of_ = [k](unsigned long i) -> unsigned long { return i / k; };
  }
  wanted_ = n;
  try {
    threads_.reserve(n);
  } catch (const std::exception&) {
    // A count beyond memory: start() runs as many threads as it gets.
  }
}

void ThreadPool::set_context(ContextFn context) {
  if (started_) return;
  context_ = context ? std::move(context) : [](unsigned long) -> void* { return nullptr; };
}

void ThreadPool::start() {
  if (started_ || stopped_) return;
  started_ = true;
  for (unsigned long i = 0; i < wanted_; ++i) {
    try {
      const unsigned long q = queue_of_(i);
      std::unique_ptr<ThreadQueue>& queue = queues_[q];
      if (!queue) queue = std::make_unique<ThreadQueue>();
      void* const context = context_(i);
      threads_.emplace_back(&ThreadPool::proc, std::ref(*queue), i, context);
    } catch (const std::exception&) {
      // No thread (or no memory) for us: the pool runs on those it has.
      break;
    }
  }
}

ThreadQueue* ThreadPool::queuebythno(unsigned long t) const {
  const auto it = queues_.find(queue_of_(t));
  return it == queues_.end() ? nullptr : it->second.get();
}

void ThreadPool::stop() {
  if (stopped_) return;
  stopped_ = true;
  for (unsigned long i = 0; i < threads_.size(); ++i) {
    // Thread i serves this queue; exit tasks never fail to queue before the
    // queue is closed below.
    queuebythno(i)->add_task(&ExitTask::instance());
  }
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  for (auto& entry : queues_) entry.second->close_and_discard();
}

bool ThreadPool::wait_idle(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (const auto& entry : queues_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!entry.second->wait_idle(left.count() > 0 ? left : std::chrono::milliseconds(0)))
      return false;
  }
  return true;
}

void ThreadPool::proc(ThreadQueue& queue, unsigned long poolthid, void* context) {
  const std::string id = dbg::thid_help::as_str();
  WorkerLine(stdout, "thread id poolthid:[%lu] sys:[%s] started\n", poolthid, id.c_str());
  for (;;) {
    Task* task = queue.take();
    if (task == &ExitTask::instance()) break;
    bool failed = true;
    try {
      task->run(context);
      failed = false;
    } catch (const std::exception& e) {
      WorkerLine(stderr, "thread id poolthid:[%lu] sys:[%s] task failed: %s\n", poolthid,
                 id.c_str(), e.what());
    } catch (...) {
      WorkerLine(stderr, "thread id poolthid:[%lu] sys:[%s] task failed\n", poolthid, id.c_str());
    }
    task->destroy();
    queue.finish(failed);
  }
  // The exit lines print the thread number as signed.
  const long long number = static_cast<long long>(poolthid);
  WorkerLine(stdout, "thread id poolthid:[%lld] sys:[%s] is exiting \n", number, id.c_str());
  WorkerLine(stdout, "thread id poolthid:[%lld] sys:[%s] exited\n", number, id.c_str());
}

}  // namespace conc
