// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kavlo {
namespace {

// A thread whose body is a function, for the tests.
class TLambdaThread : public TThread {
 public:
  explicit TLambdaThread(std::function<void(TLambdaThread&)> body) : body_(std::move(body)) {}
  using TThread::Synchronize;
  ~TLambdaThread() override {
    if (destroyed) *destroyed = true;
  }
  bool* destroyed = nullptr;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(TLambdaThread&)> body_;
};

TEST(ThreadTest, SynchronizeRunsOnTheMainThreadWhileTheWorkerWaits) {
  const auto mainId = std::this_thread::get_id();
  std::thread::id ranOn;
  std::atomic<int> step{0};
  TLambdaThread thread([&](TLambdaThread& self) {
    step = 1;
    self.Synchronize([&] {
      ranOn = std::this_thread::get_id();
      step = 2;
    });
    EXPECT_EQ(step.load(), 2);  // Synchronize returned only after the call ran
    step = 3;
  });
  thread.Start();
  ASSERT_TRUE(WaitForAllThreads(20000));
  EXPECT_EQ(ranOn, mainId);
  EXPECT_EQ(step.load(), 3);
  EXPECT_TRUE(thread.Finished());
}

TEST(ThreadTest, OnTerminateRunsOnMainThreadThenTheThreadFreesItself) {
  const auto mainId = std::this_thread::get_id();
  bool destroyed = false;
  bool destroyedDuringTerminate = true;
  bool executed = false;
  std::thread::id terminateOn;
  auto* thread = new TLambdaThread([&](TLambdaThread&) { executed = true; });
  thread->destroyed = &destroyed;
  thread->FreeOnTerminate = true;
  thread->OnTerminate = [&](TThread* sender) {
    EXPECT_EQ(sender, thread);
    EXPECT_TRUE(executed);
    terminateOn = std::this_thread::get_id();
    destroyedDuringTerminate = destroyed;
  };
  thread->Start();
  ASSERT_TRUE(WaitForAllThreads(20000));
  EXPECT_EQ(terminateOn, mainId);
  EXPECT_FALSE(destroyedDuringTerminate);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(LiveThreadCount(), 0);
}

TEST(ThreadTest, ExceptionsReachTheRightSide) {
  bool rethrown = false;
  TLambdaThread thread([&](TLambdaThread& self) {
    try {
      self.Synchronize([] { throw std::runtime_error("from main"); });
    } catch (const std::runtime_error& e) {
      rethrown = std::string(e.what()) == "from main";
    }
    throw std::logic_error("from body");
  });
  bool sawFatal = false;
  thread.OnTerminate = [&](TThread* t) { sawFatal = t->FatalException() != nullptr; };
  thread.Start();
  ASSERT_TRUE(WaitForAllThreads(20000));
  EXPECT_TRUE(rethrown);
  EXPECT_TRUE(sawFatal);
}

TEST(ThreadTest, IdlePriorityIsTakenByTheThread) {
  int policy = -1;
  TLambdaThread thread([&](TLambdaThread&) {
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
  });
  thread.Priority = tpIdle;
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(policy, SCHED_IDLE);
}

// A call that is running (a modal box reentering the event loop calls CheckSynchronize again)
// keeps the next queued call waiting; the wake-up hook fires again when the running call ends.
TEST(ThreadTest, CheckSynchronizeIsNotReentered) {
  // Workers call the hook when they queue a call; the main thread calls it to re-wake itself.
  std::atomic<int> mainWakes{0};
  SetWakeMainThreadHook([&] {
    if (IsMainThread()) ++mainWakes;
  });
  int order = 0;
  int firstRan = 0, secondRan = 0;
  bool nestedRan = true;
  int mainWakesInside = -1;
  TLambdaThread second([&](TLambdaThread& self) { self.Synchronize([&] { secondRan = ++order; }); });
  TLambdaThread first([&](TLambdaThread& self) {
    self.Synchronize([&] {
      firstRan = ++order;
      second.Start();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (PendingSynchronizeCount() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      nestedRan = CheckSynchronize(0);
      mainWakesInside = mainWakes.load();
    });
  });
  first.Start();
  ASSERT_TRUE(CheckSynchronize(20000));  // runs the first call only
  EXPECT_FALSE(nestedRan);
  EXPECT_EQ(mainWakesInside, 0);
  EXPECT_EQ(mainWakes.load(), 1);  // re-woken for the call that waited
  EXPECT_EQ(secondRan, 0);
  ASSERT_TRUE(WaitForAllThreads(20000));
  SetWakeMainThreadHook(nullptr);
  EXPECT_EQ(firstRan, 1);
  EXPECT_EQ(secondRan, 2);
}

// The batch loop waits for its workers with this: the wait must end with the last thread, not
// at its timeout (a day here, so a wait that missed the end would hang the test).
TEST(ThreadTest, CheckSynchronizeUntilNoThreadsEndsWithTheLastThread) {
  constexpr int kDay = 24 * 60 * 60 * 1000;
  std::atomic<bool> ran{false};
  auto* thread = new TLambdaThread([&](TLambdaThread& self) { self.Synchronize([&] { ran = true; }); });
  thread->FreeOnTerminate = true;
  thread->OnTerminate = [](TThread*) {};
  thread->Start();
  int calls = 0;
  while (LiveThreadCount() > 0) calls += CheckSynchronizeUntilNoThreads(kDay);
  EXPECT_TRUE(ran);
  EXPECT_EQ(calls, 2);  // the body's call and OnTerminate
  EXPECT_FALSE(CheckSynchronizeUntilNoThreads(kDay));  // nothing alive: no wait at all
}

TEST(ThreadTest, WaitForJoinsAThreadWithoutOnTerminate) {
  std::atomic<bool> ran{false};
  TLambdaThread thread([&](TLambdaThread&) { ran = true; });
  thread.Start();
  thread.Start();  // a second Start changes nothing
  thread.WaitFor();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(thread.Finished());
}

TEST(ThreadTest, ManyShortThreadsLeaveNothingBehind) {
  std::atomic<int> done{0};
  for (int i = 0; i < 64; ++i) {
    auto* t = new TLambdaThread([&](TLambdaThread& self) {
      self.Synchronize([&] { ++done; });
    });
    t->FreeOnTerminate = true;
    t->OnTerminate = [](TThread*) {};
    t->Start();
  }
  ASSERT_TRUE(WaitForAllThreads(60000));
  EXPECT_EQ(done.load(), 64);
  EXPECT_EQ(LiveThreadCount(), 0);
  EXPECT_EQ(PendingSynchronizeCount(), 0);
}

// A run's chain: each thread that frees itself starts the next from its OnTerminate, as the
// conversion run does. The chain runs on a few kept system threads, in order, and a thread of
// idle priority is never given to a kept one.
TEST(ThreadTest, AChainOfSelfFreeingThreadsReusesSystemThreads) {
  constexpr int kLength = 200;
  std::vector<int> order;
  std::set<pid_t> systemThreads;
  std::mutex mutex;
  std::function<void(int)> startLink = [&](int i) {
    auto* t = new TLambdaThread([&, i](TLambdaThread&) {
      std::lock_guard<std::mutex> lock(mutex);
      systemThreads.insert(static_cast<pid_t>(syscall(SYS_gettid)));
      order.push_back(i);
    });
    t->FreeOnTerminate = true;
    t->OnTerminate = [&, i](TThread*) {
      if (i + 1 < kLength) startLink(i + 1);
    };
    t->Start();
  };
  startLink(0);
  ASSERT_TRUE(WaitForAllThreads(60000));
  std::vector<int> expected(kLength);
  for (int i = 0; i < kLength; ++i) expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(order, expected);
  // Threads kept from earlier tests may take links too, but far fewer than one a link.
  EXPECT_LT(systemThreads.size(), static_cast<size_t>(kLength / 2));
  EXPECT_EQ(LiveThreadCount(), 0);

  std::atomic<int> policy{-1};
  auto* idle = new TLambdaThread([&](TLambdaThread&) { policy = sched_getscheduler(0); });
  idle->FreeOnTerminate = true;
  idle->Priority = tpIdle;
  idle->Start();
  ASSERT_TRUE(WaitForAllThreads(60000));
  EXPECT_EQ(policy.load(), SCHED_IDLE);
  auto* normal = new TLambdaThread([&](TLambdaThread&) { policy = sched_getscheduler(0); });
  normal->FreeOnTerminate = true;
  normal->Start();
  ASSERT_TRUE(WaitForAllThreads(60000));
  EXPECT_EQ(policy.load(), SCHED_OTHER) << "a kept thread still of idle priority";
}

}  // namespace
}  // namespace kavlo
