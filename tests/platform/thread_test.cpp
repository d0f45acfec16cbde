// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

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

}  // namespace
}  // namespace kavlo
