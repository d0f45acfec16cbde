// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/thread.h"

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/exception.h"

namespace kavlo {

namespace {

// One call waiting for the main thread; it lives on the waiting thread's stack.
struct TSyncCall {
  const std::function<void()>* fn = nullptr;
  bool done = false;
  std::exception_ptr error;
  std::condition_variable doneCv;
};

struct TSyncState {
  std::mutex mutex;
  std::condition_variable mainCv;  // a call was queued or a thread ended
  std::deque<TSyncCall*> queue;
  std::function<void()> wakeHook;
  int liveThreads = 0;
};

TSyncState& State() {
  static TSyncState* state = new TSyncState;  // never destroyed: threads may outlive exit
  return *state;
}

// System threads kept for the next self-freeing TThread: a batch of tiny files would otherwise
// create and tear down a thread (an 8 MB stack mapped and given back) for every file. A thread
// waits this long for its next TThread and then ends.
constexpr auto kIdleThreadLinger = std::chrono::seconds(2);

struct TThreadPool {
  std::mutex mutex;
  std::condition_variable taskCv;
  std::deque<TThread*> tasks;  // started and waiting for a kept thread
  int idle = 0;                // kept threads waiting for a task
};

TThreadPool& Pool() {
  static TThreadPool* pool = new TThreadPool;  // never destroyed: kept threads may outlive exit
  return *pool;
}

std::atomic<std::thread::id> mainThreadId{std::this_thread::get_id()};
// True while the main thread runs a queued call (main thread only).
bool runningCall = false;

void CallWakeHook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    hook = State().wakeHook;
  }
  if (hook) hook();
}

}  // namespace

// ---- main thread side ----------------------------------------------------------------------

void SetMainThread() { mainThreadId.store(std::this_thread::get_id()); }

bool IsMainThread() { return mainThreadId.load() == std::this_thread::get_id(); }

void SetWakeMainThreadHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().wakeHook = std::move(hook);
}

namespace {

// CheckSynchronize; untilNoThreads also ends the wait once no started thread is alive.
bool RunQueuedCall(int timeoutMs, bool untilNoThreads) {
  if (!IsMainThread() || runningCall) return false;
  TSyncState& s = State();
  TSyncCall* call = nullptr;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.queue.empty() && timeoutMs > 0)
      s.mainCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return !s.queue.empty() || (untilNoThreads && s.liveThreads == 0); });
    if (s.queue.empty()) return false;
    call = s.queue.front();
    s.queue.pop_front();
  }
  runningCall = true;
  try {
    (*call->fn)();
  } catch (...) {
    call->error = std::current_exception();
  }
  runningCall = false;
  bool more;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    call->done = true;
    call->doneCv.notify_one();  // under the lock: the call object dies as soon as it is released
    more = !s.queue.empty();
  }
  // Calls refused while this one ran (a modal box's event loop) need a new wake-up.
  if (more) CallWakeHook();
  return true;
}

}  // namespace

bool CheckSynchronize(int timeoutMs) { return RunQueuedCall(timeoutMs, false); }

bool CheckSynchronizeUntilNoThreads(int timeoutMs) { return RunQueuedCall(timeoutMs, true); }

int PendingSynchronizeCount() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return static_cast<int>(State().queue.size());
}

int LiveThreadCount() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().liveThreads;
}

bool WaitForAllThreads(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  TSyncState& s = State();
  for (;;) {
    while (CheckSynchronize(0)) {
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.liveThreads == 0) return true;
    if (timeoutMs >= 0 && Clock::now() >= deadline) return false;
    // Wake for a queued call or an ended thread; the slice guards against a missed wake-up.
    s.mainCv.wait_for(lock, std::chrono::milliseconds(50),
                      [&] { return !s.queue.empty() || s.liveThreads == 0; });
  }
}

// ---- TThread -------------------------------------------------------------------------------

TThread::TThread(bool createSuspended) { (void)createSuspended; }

TThread::~TThread() {
  if (started_ && !joined_ && !selfDeleting_) {
    pthread_join(handle_, nullptr);
  }
}

void TThread::Start() {
  if (started_) return;
  started_ = true;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    ++State().liveThreads;
  }
  // Nobody joins a thread that frees itself, so any kept thread may run it. A thread of idle
  // priority gets one of its own: the priority stays with the system thread.
  pooled_ = FreeOnTerminate && Priority == tpNormal;
  int rc = 0;
  if (pooled_) {
    TThreadPool& pool = Pool();
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      if (pool.idle > static_cast<int>(pool.tasks.size())) {
        pool.tasks.push_back(this);
        pool.taskCv.notify_one();
        return;
      }
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    rc = pthread_create(&handle_, &attr, &TThread::PoolMain, this);
    pthread_attr_destroy(&attr);
  } else {
    rc = pthread_create(&handle_, nullptr, &TThread::ThreadMain, this);
  }
  if (rc != 0) {
    started_ = false;
    {
      std::lock_guard<std::mutex> lock(State().mutex);
      --State().liveThreads;
    }
    State().mainCv.notify_all();
    throw Exception(std::string("Thread creation error: ") + std::strerror(rc));
  }
}

void TThread::WaitFor() {
  if (!started_ || joined_ || FreeOnTerminate) return;
  pthread_join(handle_, nullptr);
  joined_ = true;
}

void* TThread::ThreadMain(void* self) {
  static_cast<TThread*>(self)->Run();
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    --State().liveThreads;
  }
  State().mainCv.notify_all();
  return nullptr;
}

void* TThread::PoolMain(void* first) {
  TThreadPool& pool = Pool();
  TThread* task = static_cast<TThread*>(first);
  while (task != nullptr) {
    task->Run();  // frees the object
    {
      std::lock_guard<std::mutex> lock(State().mutex);
      --State().liveThreads;
    }
    State().mainCv.notify_all();
    std::unique_lock<std::mutex> lock(pool.mutex);
    ++pool.idle;
    pool.taskCv.wait_for(lock, kIdleThreadLinger, [&] { return !pool.tasks.empty(); });
    --pool.idle;
    task = nullptr;
    if (!pool.tasks.empty()) {
      task = pool.tasks.front();
      pool.tasks.pop_front();
    }
  }
  return nullptr;
}

void TThread::Run() {
  if (Priority == tpIdle) {
    sched_param param{};
    param.sched_priority = 0;
    (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);  // best effort
  }
  try {
    Execute();
  } catch (...) {
    fatal_ = std::current_exception();
  }
  if (OnTerminate) {
    try {
      Synchronize([this] { OnTerminate(this); });
    } catch (...) {
      // A failing completion handler must not take the process down with it.
    }
  }
  if (FreeOnTerminate) {
    selfDeleting_ = true;
    if (!pooled_) pthread_detach(pthread_self());
    delete this;
    return;
  }
  finished_.store(true, std::memory_order_release);
}

void TThread::Synchronize(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  TSyncState& s = State();
  TSyncCall call;
  call.fn = &fn;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.queue.push_back(&call);
  }
  s.mainCv.notify_all();
  CallWakeHook();
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    call.doneCv.wait(lock, [&] { return call.done; });
  }
  if (call.error) std::rethrow_exception(call.error);
}

}  // namespace kavlo
