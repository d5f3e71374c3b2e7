// The task pool: queue mapping, the workers' lines, the producer rule under
// concurrent producers, exit order at shutdown, tasks that throw, and a
// derived pool whose tasks use its own members. Tests wait for workers
// through the drain hook or bounded waits, never a fixed sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "thread_pool.hpp"

namespace {

using std::chrono::milliseconds;
constexpr milliseconds kPatience(10000);

// A one-shot signal with a bounded wait.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cond_.notify_all();
  }
  bool wait(milliseconds timeout = kPatience) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, timeout, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool open_ = false;
};

// What the tasks of one test did.
struct Record {
  std::atomic<int> runs{0};
  std::atomic<int> destroys{0};
  std::mutex mutex;
  std::vector<uintptr_t> contexts;
};

// A task that counts its run and its destruction, records its context, and
// may block on a gate or throw.
class Probe final : public conc::Task {
 public:
  explicit Probe(Record* record, Gate* started = nullptr, Gate* release = nullptr,
                 const char* error = nullptr)
      : record_(record), started_(started), release_(release), error_(error) {}
  void run(void* context) override {
    if (started_) started_->open();
    if (release_) release_->wait();
    {
      std::lock_guard<std::mutex> lock(record_->mutex);
      record_->contexts.push_back(reinterpret_cast<uintptr_t>(context));
    }
    ++record_->runs;
    if (error_) throw std::runtime_error(error_);
  }
  void destroy() override {
    ++record_->destroys;
    delete this;
  }

 private:
  ~Probe() = default;
  Record* record_;
  Gate* started_;
  Gate* release_;
  const char* error_;
};

// Polls a condition until it holds or a deadline passes.
template <class Pred>
bool Eventually(Pred pred, milliseconds timeout = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ThreadPool, QueuesFollowTheThreadNumbers) {
  struct Case {
    unsigned long n, k;
    size_t queues;
    std::vector<unsigned long> queueOf;  // the queue each thread serves
  } cases[] = {
      {4, 2, 2, {0, 0, 1, 1}},
      {3, 0, 1, {0, 0, 0}},
      {3, 1, 3, {0, 1, 2}},
      {5, 3, 2, {0, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "init(" << c.n << ", " << c.k << ")");
    Record record;
    {
      conc::ThreadPool pool;
      pool.init(c.n, c.k);
      pool.set_context([](unsigned long i) { return reinterpret_cast<void*>(i + 1); });
      EXPECT_EQ(pool.queuebythno(0), nullptr);  // no queue before start
      pool.start();
      EXPECT_EQ(pool.thread_count(), c.n);
      EXPECT_EQ(pool.queue_count(), c.queues);
      for (unsigned long i = 0; i < c.n; ++i) {
        ASSERT_NE(pool.queuebythno(i), nullptr);
        for (unsigned long j = 0; j < c.n; ++j) {
          EXPECT_EQ(pool.queuebythno(i) == pool.queuebythno(j), c.queueOf[i] == c.queueOf[j]);
        }
      }
      // Tasks on the last thread's queue run on the threads of that queue:
      // their contexts name those threads.
      const unsigned long last = c.n - 1;
      for (int t = 0; t < 40; ++t) pool.queuebythno(last)->add_task(new Probe(&record));
      ASSERT_TRUE(pool.wait_idle(kPatience));
      for (uintptr_t context : record.contexts) {
        ASSERT_GE(context, 1u);
        EXPECT_EQ(c.queueOf[context - 1], c.queueOf[last]) << "thread " << context - 1;
      }
    }
    EXPECT_EQ(record.runs, 40);
    EXPECT_EQ(record.destroys, 40);
  }
}

TEST(ThreadPool, WithoutInitStartsNothing) {
  conc::ThreadPool pool;
  pool.start();
  EXPECT_EQ(pool.thread_count(), 0u);
  EXPECT_EQ(pool.queue_count(), 0u);
  EXPECT_EQ(pool.queuebythno(0), nullptr);
  // Nothing to queue into: the producer drops the call.
  conc::CaseAsyncTasks tasks(&pool);
  EXPECT_FALSE(tasks.add_task([] {}));
}

TEST(ThreadPool, StartingTwiceStartsNoMoreThreads) {
  conc::ThreadPool pool;
  pool.init(2, 1);
  pool.start();
  pool.start();
  EXPECT_EQ(pool.thread_count(), 2u);
}

TEST(ThreadPool, WorkersWriteTheirStartAndExitLines) {
  std::string id;
  testing::internal::CaptureStdout();
  {
    conc::ThreadPool pool;
    pool.init(1, 1);
    pool.start();
    Gate done;
    conc::CaseAsyncTasks tasks(&pool);
    ASSERT_TRUE(tasks.add_task([&id, &done] {
      id = dbg::thid_help::as_str();
      done.open();
    }));
    ASSERT_TRUE(done.wait());
    ASSERT_TRUE(pool.wait_idle(kPatience));
  }  // the destructor returns once the worker has ended
  const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(id.compare(0, 2, "0x"), 0) << id;
  char prefix[128];
  std::snprintf(prefix, sizeof(prefix), "[%6s] ******** ", id.c_str());
  const std::string p(prefix);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], p + "thread id poolthid:[0] sys:[" + id + "] started");
  EXPECT_EQ(lines[1], p + "thread id poolthid:[0] sys:[" + id + "] is exiting ");
  EXPECT_EQ(lines[2], p + "thread id poolthid:[0] sys:[" + id + "] exited");
}

TEST(ThreadPool, IdTextIsThePointerForm) {
  EXPECT_EQ(dbg::thid_help::as_str(static_cast<pthread_t>(0x1f2e)), "0x1f2e");
  EXPECT_EQ(dbg::thid_help::as_str(), dbg::thid_help::as_str(pthread_self()));
}

TEST(ThreadPool, ThreadLabels) {
  std::string other;
  std::thread([&other] { other = dbg::thids_t::instance().label(); }).join();
  EXPECT_EQ(other, "********");
  dbg::thids_t::instance().set_label("camera");
  EXPECT_EQ(dbg::thids_t::instance().label(), "camera");
}

TEST(ProducerRule, OneFrameWaitsWhileAnotherIsChecked) {
  conc::ThreadPool pool;
  pool.init(1, 1);
  pool.start();
  conc::CaseAsyncTasks tasks(&pool);
  Gate started, release;
  std::atomic<int> made{0}, ran{0};
  auto frame = [&made, &ran](Gate* s, Gate* r) {
    return [&made, &ran, s, r] {
      ++made;
      return [&ran, s, r] {
        if (s) s->open();
        if (r) r->wait();
        ++ran;
      };
    };
  };
  ASSERT_TRUE(tasks.add_task_if_idle(frame(&started, &release)));
  ASSERT_TRUE(started.wait());  // the worker is busy with the first frame
  EXPECT_TRUE(tasks.add_task_if_idle(frame(nullptr, nullptr)));   // queued
  EXPECT_FALSE(tasks.add_task_if_idle(frame(nullptr, nullptr)));  // dropped
  EXPECT_EQ(made, 2);  // the dropped frame was never copied
  EXPECT_EQ(pool.queuebythno(0)->size(), 1u);
  release.open();
  ASSERT_TRUE(pool.wait_idle(kPatience));
  EXPECT_EQ(ran, 2);
  // Idle again: the next frame is taken.
  EXPECT_TRUE(tasks.add_task_if_idle(frame(nullptr, nullptr)));
  ASSERT_TRUE(pool.wait_idle(kPatience));
  EXPECT_EQ(ran, 3);
}

TEST(ProducerRule, ConcurrentProducersNeverQueueTwo) {
  conc::ThreadPool pool;
  pool.init(1, 1);
  pool.start();
  conc::ThreadQueue* queue = pool.queuebythno(0);
  conc::CaseAsyncTasks tasks(&pool);
  std::atomic<int> accepted{0}, ran{0};
  std::atomic<size_t> mostWaiting{0};
  auto check = [&ran, &mostWaiting, queue] {
    const size_t waiting = queue->size();
    size_t seen = mostWaiting.load();
    while (waiting > seen && !mostWaiting.compare_exchange_weak(seen, waiting)) {
    }
    ++ran;
  };
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        if (tasks.add_task_if_idle([&check] { return check; })) ++accepted;
        EXPECT_LE(queue->size(), 1u);
      }
    });
  }
  for (std::thread& t : producers) t.join();
  ASSERT_TRUE(pool.wait_idle(kPatience));
  EXPECT_GT(accepted, 0);
  EXPECT_EQ(ran, accepted);  // nothing lost, nothing doubled
  EXPECT_LE(mostWaiting, 1u);  // a running check never saw two frames waiting
}

TEST(Shutdown, TasksBeforeTheExitRunAndTasksBehindItAreDestroyed) {
  Record before, behind;
  Gate started, release;
  auto pool = std::make_unique<conc::ThreadPool>();
  pool->init(1, 1);
  pool->start();
  conc::ThreadQueue* queue = pool->queuebythno(0);
  queue->add_task(new Probe(&before, &started, &release));
  ASSERT_TRUE(started.wait());
  queue->add_task(new Probe(&before));
  std::thread stopper([&pool] { pool->stop(); });
  // The stopper has queued the exit task behind the waiting task.
  ASSERT_TRUE(Eventually([queue] { return queue->size() == 2; }));
  queue->add_task(new Probe(&behind));
  release.open();
  stopper.join();
  EXPECT_EQ(before.runs, 2);
  EXPECT_EQ(before.destroys, 2);
  EXPECT_EQ(behind.runs, 0);
  EXPECT_EQ(behind.destroys, 1);
  // A stopped pool's queue takes nothing and destroys what it is given.
  EXPECT_FALSE(queue->add_task(new Probe(&behind)));
  EXPECT_EQ(behind.destroys, 2);
  pool.reset();
  EXPECT_EQ(behind.runs, 0);
}

TEST(TaskFailures, AThrowingTaskIsReportedAndTheWorkerGoesOn) {
  Record record;
  conc::ThreadPool pool;
  pool.init(1, 1);
  pool.start();
  conc::ThreadQueue* queue = pool.queuebythno(0);
  testing::internal::CaptureStderr();
  queue->add_task(new Probe(&record, nullptr, nullptr, "no model"));
  queue->add_task(new Probe(&record));
  conc::CaseAsyncTasks tasks(&pool);
  ASSERT_TRUE(tasks.add_task([] { throw 7; }));
  ASSERT_TRUE(pool.wait_idle(kPatience));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(record.runs, 2);
  EXPECT_EQ(record.destroys, 2);
  EXPECT_EQ(queue->failed(), 2u);
  EXPECT_NE(err.find("sys:[" + std::string("0x")), std::string::npos) << err;
  EXPECT_NE(err.find("] task failed: no model\n"), std::string::npos) << err;
  EXPECT_NE(err.find("] task failed\n"), std::string::npos) << err;
}

// A pool whose tasks use members of the derived object, as a checker's do.
class Counter : public conc::ThreadPool {
 public:
  Counter() {
    init(1, 1);
    start();
  }
  ~Counter() override { stop(); }  // before the members below go
  bool offer(int value) {
    conc::CaseAsyncTasks tasks(this);
    return tasks.add_task([this, value] { add(value); });
  }
  int total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }
  std::atomic<int>* seen = nullptr;

 private:
  void add(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value);
    total_ += value;
    if (seen) ++*seen;
  }
  std::mutex mutex_;
  std::vector<int> values_;
  int total_ = 0;
};

TEST(DerivedPool, ItsDestructorStopsTheWorkerBeforeItsMembersGo) {
  std::atomic<int> seen{0};
  {
    Counter counter;
    counter.seen = &seen;
    for (int i = 1; i <= 100; ++i) ASSERT_TRUE(counter.offer(i));
    // Destroyed with tasks still queued: every one queued before the exit
    // task runs on the intact object.
  }
  EXPECT_EQ(seen, 100);
  Counter counter;
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE(counter.offer(i));
  ASSERT_TRUE(counter.wait_idle(kPatience));
  EXPECT_EQ(counter.total(), 55);
}

}  // namespace
