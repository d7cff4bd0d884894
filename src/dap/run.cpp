// The program's compile and run for the adapter. The reports of the compile
// come from the diagnostics the language server uses, in the console's form;
// those of the run come through a report sink, so that a fatal one stops the
// run as an exception (the engine waits there) instead of ending the process.
#include "dap/run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>
#include <utility>

#include "compiler/parser.h"
#include "diag/diag.h"
#include "driver/cmdline.h"
#include "driver/phases.h"
#include "icode/icm.h"
#include "icode/icoutput.h"
#include "interp/re.h"
#include "lexer/ib.h"
#include "report/err.h"
#include "report/global.h"

namespace tami::dap {

namespace {

// The bytes of text that end inside a character, kept for the next read so
// that every output event is whole UTF-8.
std::size_t mCutCharacter(const std::string& text) {
  std::size_t n = text.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    auto c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xc0) == 0x80) continue;  // a continuation byte
    std::size_t wanted = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    return wanted > back ? back : 0;
  }
  return 0;
}

// The reports of a compile or a run: each one given out whole, in the
// console's form, as soon as it is complete.
class Sink final : public err_sink {
 public:
  std::function<void(const diag::Report&)> give;
  std::function<void(const diag::Report&)> fatalStop;
  std::mutex lock;

  void report(int located, const char* message, const char* detail) override {
    std::lock_guard<std::mutex> hold(lock);
    mFlush();
    mPending = diag::reportOf(located, message, detail);
    mHas = true;
  }
  void continued(const char* message, const char* detail) override {
    std::lock_guard<std::mutex> hold(lock);
    if (!mHas) return;
    mPending.continued.push_back(diag::continuedText(message, detail));
  }
  void fatal() override {
    diag::Report r;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!mHas) return;
      mPending.fatal = true;
      r = mPending;
      mFlush();
    }
    lastFatal = r.code;
    if (fatalStop) fatalStop(r);
  }
  // A run's reports carry no particulars, mend or place: those are the
  // compiler's, and the run's compile goes through the diagnostics.
  void particular(const std::string&) override {}
  void mend(const std::string&) override {}
  void amend(const std::string&, const std::string&) override {}
  std::size_t mark() override { return 0; }
  void placeAt(std::size_t) override {}
  void flush() {
    std::lock_guard<std::mutex> hold(lock);
    mFlush();
  }
  std::string lastFatal;

 private:
  void mFlush() {
    if (mHas && give) give(mPending);
    mHas = false;
  }
  diag::Report mPending;
  bool mHas = false;
};

Sink mSink;

// The command line tami would take: its arguments, then the program.
cmdline mParse(const Launch& launch) {
  std::vector<std::string> words{"tami"};
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  words.push_back(launch.program);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  global_init();
  return cmdline_parse(static_cast<int>(words.size()), argv.data());
}

}  // namespace

struct Run::Pipes {
  int inWrite = -1;
  int outRead = -1;
};

Run::Run(RunHooks hooks) : mHooks(std::move(hooks)), mPipes(std::make_unique<Pipes>()) {}

Run::~Run() {
  stop();
  if (mThread.joinable()) mThread.join();
  mQuit = true;
  if (mDrainThread.joinable()) mDrainThread.join();
  if (mRelayer.joinable()) mRelayer.join();
  if (mTerminal >= 0) close(mTerminal);
  if (mPipes->inWrite >= 0) close(mPipes->inWrite);
  if (mPipes->outRead >= 0) close(mPipes->outRead);
}

// The program's standard input and output become pipes; the adapter's own
// stream was moved away at its start.
static bool mMakePipes(Run::Pipes& p) {
  int in[2], out[2];
  if (pipe(in) != 0) return false;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  std::fflush(stdout);
  dup2(in[0], 0);
  dup2(out[1], 1);
  close(in[0]);
  close(out[1]);
  p.inWrite = in[1];
  p.outRead = out[0];
  fcntl(p.inWrite, F_SETFL, fcntl(p.inWrite, F_GETFL) | O_NONBLOCK);
  fcntl(p.outRead, F_SETFL, fcntl(p.outRead, F_GETFL) | O_NONBLOCK);
  clearerr(stdin);
  return true;
}

void Run::mDrain() {
  std::lock_guard<std::mutex> hold(mDrainLock);
  std::fflush(stdout);
  char buffer[65536];
  for (;;) {
    ssize_t n = read(mPipes->outRead, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (mEngine) mEngine->tookOutput(buffer, static_cast<std::size_t>(n));
    if (mTerminal >= 0 && send(mTerminal, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n) continue;
    mCarry.append(buffer, static_cast<std::size_t>(n));
    std::size_t keep = mCutCharacter(mCarry);
    if (mCarry.size() > keep) mHooks.out("stdout", mCarry.substr(0, mCarry.size() - keep), "", 0);
    mCarry.erase(0, mCarry.size() - keep);
  }
  mSink.flush();
}

bool Run::compile(const Launch& launch, std::string& why) {
  mLaunch = launch;
  if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0)
    return why = "cannot enter the folder " + launch.cwd, false;
  if (mPipes->outRead < 0 && !mMakePipes(*mPipes)) return why = "no pipes for the program's streams", false;
  mDrainThread = std::thread([this] {
    while (!mQuit.load()) {
      pollfd p{mPipes->outRead, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) mDrain();
    }
  });
  mSink.give = [this](const diag::Report& r) {
    mHooks.out("stderr", r.consoleText(gbFast) + "\n", r.file, r.consoleLine);
  };
  err_setSink(&mSink);
  cmdline names;
  try {
    names = mParse(launch);
  } catch (const err_unwind&) {
    err_setSink(nullptr);
    mDrain();
    return why = "tami ends at its command line", false;
  }
  err_setSink(nullptr);
  const bool fast = gbFast;
  diag::Result r = diag::diagnose(names.inputName, nullptr, diag::Unit::utf16, fast);
  for (const diag::Report& rep : r.reports)
    mHooks.out("stderr", rep.consoleText(fast) + "\n", rep.file, rep.consoleLine);
  for (const diag::Warning& w : r.warnings)
    mHooks.out("console", "warning (" + w.name + "): " + w.text + "\n", w.file, w.range.start.line + 1);
  if (!r.reports.empty()) return why = "the program has errors, so nothing runs", false;
  err_setSink(&mSink);
  try {
    names = mParse(launch);
    phases_setup(names.inputName);
    parser_parse();
  } catch (const err_unwind&) {}
  err_setSink(nullptr);
  if (gnErrors != 0) return why = "the program has errors, so nothing runs", false;
  icm_reset();
  if (names.writeIntermediate) {
    icoutput(names.outputName, ib_sourceFiles());
    phases_teardown();
    return why = "the listing is written (-k): nothing runs", false;
  }
  if (!launch.noDebug) {
    debug::Hooks hooks;
    hooks.stopped = [this](const debug::Stop& s) {
      mDrain();
      mHooks.stopped(s);
    };
    hooks.note = [this](const std::string& text) { mHooks.out("console", text, "", 0); };
    // Called on the run's own thread, the one that may hand over what its
    // writes gathered (core/gather.h) before the pipe is read.
    hooks.drainOutput = [this] {
      re_handOverOutputs();
      mDrain();
    };
    auto engine = std::make_unique<debug::Engine>(hooks, debug::Options{launch.historySteps, launch.stopOnEntry});
    engine->prepare();
    std::vector<debug::LinePart> parts;
    for (const diag::Part& p : r.parts) parts.push_back({p.instruction, p.grouped});
    engine->setParts(parts);
    std::lock_guard<std::mutex> hold(mDrainLock);  // the draining thread reads it
    mEngine = std::move(engine);
  }
  return true;
}

void Run::start() {
  if (mStarted) return;
  mStarted = true;
  mThread = std::thread([this] { mRunThread(); });
}

// A terminal the client was asked for has a few seconds to join before the
// run starts, so that it shows the output from the first byte.
void Run::mAwaitTerminal() {
  if (!mRelayer.joinable()) return;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until && !mQuit.load()) {
    {
      std::lock_guard<std::mutex> hold(mDrainLock);
      if (mTerminal >= 0) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Run::mRunThread() {
  mAwaitTerminal();
  std::string how = "The run came to its stop.";
  mSink.lastFatal.clear();
  mSink.fatalStop = [this](const diag::Report& r) {
    mDrain();
    if (mEngine) mEngine->onFatal(r.code, r.hasDetail ? r.message + ": " + r.detail : r.message);
  };
  err_setSink(&mSink);
  try {
    re_init();
    re_run();
  } catch (const std::bad_alloc&) {
    how = "The run ended: the program (with the debugger's history of it) needs more memory than there is.";
  } catch (const err_unwind&) {
    if (mEngine && mEngine->terminating())
      how = "The run was ended by the debugger.";
    else if (!mSink.lastFatal.empty())
      how = "The run ended with the report " + mSink.lastFatal + ".";
    else
      how = "The run ended.";
  }
  mDrain();
  {
    std::lock_guard<std::mutex> hold(mDrainLock);
    if (mTerminal >= 0) shutdown(mTerminal, SHUT_RDWR);  // the relay ends with the run
  }
  err_setSink(nullptr);
  re_deinit();
  phases_teardown();
  mFinished = true;
  mHooks.ended(how);
}

// Writes to the program's input; waiting for room while wait is set (the
// relay) or failing at once when there is none (the console, whose thread
// must not block).
bool Run::mTypeBytes(const char* data, std::size_t size, bool wait) {
  while (size > 0) {
    std::unique_lock<std::mutex> hold(mInputLock);
    if (mPipes->inWrite < 0) return false;
    ssize_t n = write(mPipes->inWrite, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && wait && !mQuit.load()) {
      pollfd p{mPipes->inWrite, POLLOUT, 0};
      hold.unlock();
      poll(&p, 1, 50);
      continue;
    }
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool Run::type(const std::string& line, std::string& why) {
  if (mPipes->inWrite < 0) return why = "the program's input has ended", false;
  std::string text = line + "\n";
  if (!mTypeBytes(text.data(), text.size(), false))
    return why = "the program has not read the input typed before", false;
  return true;
}

void Run::endInput() {
  std::lock_guard<std::mutex> hold(mInputLock);
  if (mPipes->inWrite < 0) return;
  close(mPipes->inWrite);
  mPipes->inWrite = -1;
}

void Run::relay(int listenFd) {
  if (mRelayer.joinable()) return;
  mRelayer = std::thread([this, listenFd] { mRelayThread(listenFd); });
}

void Run::mRelayThread(int listenFd) {
  int terminal = -1;
  while (terminal < 0 && !mQuit.load() && !mFinished.load()) {
    pollfd p{listenFd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) terminal = accept(listenFd, nullptr, nullptr);
  }
  if (terminal < 0) return;
  {
    std::lock_guard<std::mutex> hold(mDrainLock);
    mTerminal = terminal;
  }
  char buffer[4096];
  while (!mQuit.load()) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!mTypeBytes(buffer, static_cast<std::size_t>(n), true)) break;
  }
  endInput();  // the terminal's end of input (Ctrl-D) is the program's
}

void Run::stop() {
  if (mEngine) mEngine->terminate();
  endInput();
}

bool Run::join(int ms) {
  if (!mStarted) return true;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!mFinished.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!mFinished.load()) return false;
  if (mThread.joinable()) mThread.join();
  return true;
}

}  // namespace tami::dap
