// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Worker threads that report to one main thread.
//
// A TThread runs Execute() on a thread of its own. Synchronize(fn) hands fn to the main thread
// and waits until the main thread has run it; the main thread runs such calls one at a time in
// CheckSynchronize(). After Execute() the thread runs OnTerminate through Synchronize (so on the
// main thread, while the thread waits) and, with FreeOnTerminate, deletes itself.
//
// A front end installs one wake-up hook that is called, from any thread, whenever a call has been
// queued; it must arrange for CheckSynchronize() to run soon on the main thread (Qt: a queued
// call into the event loop). Without a hook the main thread can block in
// CheckSynchronize(timeoutMs) until a call arrives.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <pthread.h>

namespace kavlo {

enum TThreadPriority { tpIdle, tpNormal };

class TThread {
 public:
  // The system thread is created by Start(); every TThread waits for it, so createSuspended is
  // accepted only for the familiar construction.
  explicit TThread(bool createSuspended = true);
  // Joins a thread that was started and does not free itself (so never delete such an object
  // from its own Execute()).
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts Execute() on a thread of its own; only the first call has an effect. A thread that
  // frees itself (and of normal priority) runs on a system thread kept from an earlier one when
  // one is waiting. Throws Exception when the system cannot create a thread.
  void Start();
  // Blocks until a thread that does not free itself has ended (OnTerminate included). The
  // caller must not be the main thread while OnTerminate is pending unless it also pumps
  // CheckSynchronize(); the main thread therefore normally waits with WaitForAllThreads().
  void WaitFor();

  // Run on the main thread after Execute() has returned, while this thread waits.
  std::function<void(TThread*)> OnTerminate;
  // Delete the object on its own thread after OnTerminate has returned.
  bool FreeOnTerminate = false;
  // Scheduling class the thread gives itself when it begins (tpIdle: SCHED_IDLE; failure is
  // ignored). Set before Start().
  TThreadPriority Priority = tpNormal;
  // True once Execute() and OnTerminate have returned (threads that do not free themselves).
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // The exception that left Execute(), if any (read it in OnTerminate or after WaitFor()).
  std::exception_ptr FatalException() const { return fatal_; }

 protected:
  // The thread body.
  virtual void Execute() = 0;
  // Runs fn on the main thread and waits until it has run; an exception fn throws is rethrown
  // here. Called on the main thread itself, runs fn at once.
  static void Synchronize(const std::function<void()>& fn);

 private:
  static void* ThreadMain(void* self);
  // A kept system thread: runs first, then each TThread handed to it until none comes for a while.
  static void* PoolMain(void* first);
  void Run();

  pthread_t handle_{};
  bool started_ = false;
  bool joined_ = false;
  bool selfDeleting_ = false;
  bool pooled_ = false;  // runs on a kept, detached system thread
  std::atomic<bool> finished_{false};
  std::exception_ptr fatal_;
};

// ---- the main thread's side --------------------------------------------------------------

// The thread that runs queued calls: the thread that initialised the program unless changed.
void SetMainThread();
bool IsMainThread();

// Called (from any thread) each time a call is queued for the main thread; empty to remove.
void SetWakeMainThreadHook(std::function<void()> hook);

// Runs at most one queued call and returns true when it did. With timeoutMs > 0 it first waits
// up to that long for a call to arrive. A call made while another queued call is running (a
// modal box that reenters the event loop) runs nothing and returns false; the wake-up hook is
// called again when the running call ends and more calls are waiting. Main thread only.
bool CheckSynchronize(int timeoutMs = 0);
// The same, but the wait also ends as soon as no started thread is alive, so that a loop waiting
// for its workers ends with the last of them instead of sleeping out its timeout.
bool CheckSynchronizeUntilNoThreads(int timeoutMs);
// Number of calls waiting for the main thread.
int PendingSynchronizeCount();

// Threads started and not yet ended (a thread that frees itself counts until after its delete).
int LiveThreadCount();
// Main thread: runs queued calls until no started thread is left alive or timeoutMs has passed
// (negative: no limit). True when every thread has ended.
bool WaitForAllThreads(int timeoutMs = -1);

}  // namespace kavlo
