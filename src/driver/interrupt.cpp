// The run loop never looks at a flag: a stop costs it nothing. The stopping
// signals are blocked in the running thread and taken by a watcher thread
// (POSIX) or arrive on the thread the system makes for a console event
// (Windows); either flushes while the run goes on under the streams' locks, so
// what reaches each stream is a prefix of what an unstopped run writes.
#include "driver/interrupt.h"

#include <cstdio>

#include "interp/re.h"

#if defined(__EMSCRIPTEN__)
// The page stops a run by ending its worker; there is no signal to watch.
namespace tami {
void interrupt_install() {}
}  // namespace tami

#elif defined(_WIN32)
#include "core/console.h"
#include "core/winapi.h"

namespace tami {

namespace {

// Runs on a thread of the system's; returning FALSE passes the event on to
// the default handler, which ends the process as Ctrl-C always has.
BOOL WINAPI mOnConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    re_flushOutputs();
    console_restore();  // the console gets its code page back, as at every other end
  }
  return FALSE;
}

}  // namespace

void interrupt_install() { SetConsoleCtrlHandler(mOnConsoleEvent, TRUE); }

}  // namespace tami

#else
#include <pthread.h>
#include <signal.h>

namespace tami {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool mInheritedIgnored(int sig) {
  struct sigaction old {};
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

// From here on a second stopping signal ends the process at once, even if a
// flush waits on a reader that does not read.
void mEndOnNextSignal(const sigset_t& set) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int sig : kStopSignals)
    if (sigismember(&set, sig)) sigaction(sig, &byDefault, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

sigset_t mWatched;

#ifdef TAMI_GCOV
extern "C" void __gcov_dump();
#endif

void* mWatch(void*) {
  int sig = 0;
  if (sigwait(&mWatched, &sig) != 0) return nullptr;
  mEndOnNextSignal(mWatched);
  re_flushOutputs();
#ifdef TAMI_GCOV
  __gcov_dump();  // the coverage build's counts: ending by the signal, the process writes none
#endif
  raise(sig);     // unblocked in this thread, default action: the process ends by it
  return nullptr;
}

}  // namespace

void interrupt_install() {
  sigemptyset(&mWatched);
  for (int sig : kStopSignals)
    if (!mInheritedIgnored(sig)) sigaddset(&mWatched, sig);
  // Blocked before the watcher starts, so the watcher inherits the mask and a
  // signal arriving in between waits for it. Without a watcher (no thread to
  // be had) the signals keep their default action, as before.
  if (pthread_sigmask(SIG_BLOCK, &mWatched, nullptr) != 0) return;
  pthread_t watcher;
  if (pthread_create(&watcher, nullptr, mWatch, nullptr) != 0) {
    pthread_sigmask(SIG_UNBLOCK, &mWatched, nullptr);
    return;
  }
  pthread_detach(watcher);
}

}  // namespace tami
#endif
