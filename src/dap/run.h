#pragma once
// The program under the debugger: compiled at launch, then run on a thread
// of its own with its standard input and output on pipes, through the live
// engine. Its output comes back through the out callback (from the run's
// thread or the thread that drains the pipe), in order.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "debug/live.h"

namespace tami::dap {

struct Launch {
  std::string program;
  std::vector<std::string> args;  // as tami takes them, before the program
  std::string cwd;
  bool stopOnEntry = false;
  bool noDebug = false;
  std::size_t historySteps = 100000;
};

struct RunHooks {
  // category (stdout, stderr, console), text, and the place a report names.
  std::function<void(const std::string& category, const std::string& text, const std::string& file, int line)> out;
  std::function<void(const debug::Stop&)> stopped;
  // How the run ended, after its last output.
  std::function<void(const std::string& how)> ended;
};

class Run {
 public:
  explicit Run(RunHooks hooks);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Compiles; false with the reason when there is nothing to run (reports
  // are given as output first).
  bool compile(const Launch& launch, std::string& why);
  // Starts the run's thread (after the breakpoints are set).
  void start();
  debug::Engine* engine() { return mEngine.get(); }
  bool running() const { return mStarted && !mFinished.load(); }
  // A line typed for the program; false when its input is closed or full.
  bool type(const std::string& line, std::string& why);
  // Waits (on a thread of its own) for the relay of a client's terminal on
  // the listening socket: from then on what is typed there is the program's
  // input, and what the program prints goes there instead of into events.
  void relay(int listenFd);
  void endInput();
  // Ends the run: at its next line, at its stop, or its input's end.
  void stop();
  // Waits at most ms for the run's thread; true when it has ended.
  bool join(int ms);

  struct Pipes;

 private:
  void mRunThread();
  void mDrain();
  void mRelayThread(int listenFd);
  void mAwaitTerminal();
  bool mTypeBytes(const char* data, std::size_t size, bool wait);
  RunHooks mHooks;
  Launch mLaunch;
  std::unique_ptr<debug::Engine> mEngine;
  std::unique_ptr<Pipes> mPipes;
  std::thread mThread;
  std::thread mDrainThread;
  std::thread mRelayer;
  std::mutex mDrainLock;
  std::mutex mInputLock;
  int mTerminal = -1;  // the relay's socket, under mDrainLock
  std::string mCarry;  // the start of a character cut by a read
  bool mStarted = false;
  bool mWriteListing = false;
  std::string mListing;
  std::atomic<bool> mFinished{false};
  std::atomic<bool> mQuit{false};
};

}  // namespace tami::dap
