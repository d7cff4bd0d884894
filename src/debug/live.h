#pragma once
// The live engine of a debugger: the recording build's line hook, run on the
// program's own thread, stops at a line (a breakpoint, a step's goal, a
// pause), waits there while another thread asks about the calls and values,
// and goes on when told. It keeps a bounded ring of the last steps, so that a
// step back shows the values, calls and output of an earlier line (files and
// input are not undone), and takes the run-time reports through the report
// sink, so that a fatal one is an exception stop instead of the end of the
// process. Its recorder() is the interpreter's, which the adapter's driver
// registers (re_setRecorder) on the library compiled with the recording's
// hooks (TAMI_TRACE); the console's interpreter has none.
//
// One engine is installed at a time (the store and the run are the process's
// own). Every public function but the hook and the report may be called from
// any thread; those that read the program's state answer only while the run
// is stopped.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tami {
struct ReRecorder;
struct statement;
struct sym;
}  // namespace tami

namespace tami::debug {

// A value as a variable of type int, rat or str holds it.
struct Value {
  int type = 0;
  std::int32_t i = 0;
  float r = 0.0f;
  std::string s;
};
// The text _prim_cout writes for it.
std::string value_text(const Value& v);

struct Variable {
  std::string name;
  std::string type;  // int, rat, str
  std::string text;  // as _prim_cout prints it
  bool parameter = false;
};

struct Frame {
  std::string routine;
  std::string file;
  int line = 0;
  std::string callerFile;  // where the call was made; empty for the first
  int callerLine = 0;
};

// A part of a line (the diagnostics' parts): the instruction that computes
// it and its text as the line groups it, x > (3 and x).
struct LinePart {
  int instruction = 0;
  std::string text;
};

enum class Reason { entry, breakpoint, step, pause, exception, historyStart };

struct Stop {
  Reason reason = Reason::step;
  std::vector<int> breakpoints;  // the ids of the breakpoints hit
  std::string text;              // an exception's report, a note of the history's start
  std::string code;              // an exception's report code, "R03"
};

struct BreakpointRequest {
  int line = 0;
  std::string condition;     // Tamrel: `n = 2`, `count`, `name <> "x"`
  std::string hitCondition;  // a count: stop from that hit on
  std::string logMessage;    // print instead of stopping; {name} gives its value
};
struct BreakpointPlaced {
  int id = 0;
  bool verified = false;
  int line = 0;
  std::string message;  // why it moved, or why it cannot hold
};

enum class Command { run, next, stepIn, stepOut };

struct Hooks {
  // The run stopped (called on the thread that stopped it, with the engine
  // stopped): the adapter sends its stopped event from here.
  std::function<void(const Stop&)> stopped;
  // A log point's message, a condition that cannot be evaluated.
  std::function<void(const std::string&)> note;
  // Called on the run thread before a line that may follow output, so that
  // what the program printed is taken in (tookOutput) in its order.
  std::function<void()> drainOutput;
};

struct Options {
  std::size_t historySteps = 100000;
  bool stopOnEntry = false;
};

class Engine {
 public:
  Engine(Hooks hooks, Options options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The hooks the interpreter calls, for the driver to register once: they
  // reach the engine that prepare() installed, and do nothing without one.
  static const ReRecorder* recorder();
  // Reads the compiled store (routines, variables, line records) and
  // installs the engine; before the run starts.
  void prepare();
  // The lines of file (as the client names it) that hold a breakpoint now,
  // replacing that file's earlier ones; a line without a line record moves to
  // the next one that has.
  std::vector<BreakpointPlaced> setBreakpoints(const std::string& file, const std::vector<BreakpointRequest>& wanted);

  // The parts of the program's lines, whose values the line just run
  // computed are kept for lineParts; before the run.
  void setParts(const std::vector<LinePart>& parts);
  // The run thread's side: the line hook, the value hook and the fatal report.
  void onLine(const statement* line, const std::int32_t* callsBase, const std::int32_t* callsTop);
  void onLanding(std::int32_t target, const std::int32_t* callsBase, const std::int32_t* callsTop);
  void onValue(std::int32_t index);
  void onFatal(const std::string& code, const std::string& text);
  // Ends the run at its next line, or now if it is stopped.
  void terminate();
  bool terminating() const { return mTerminate.load(); }

  // The adapter's side.
  void pause() { mPause.store(true); }
  // Whether the line the run is on reads standard input (it may be waiting).
  bool onInputLine();
  bool isStopped();
  // Goes on from a stop: through the history first when a step back left
  // the view behind the live point. False when the run is not stopped.
  bool resume(Command c);
  bool stepBack();
  bool reverseContinue();
  bool atLivePoint();
  // count frames from start (the innermost is 0), and the number of them
  // all; none unless stopped.
  std::vector<Frame> frames(std::size_t start, std::size_t count, std::size_t& total);
  std::vector<Variable> locals(std::size_t frame);
  std::vector<Variable> globals();
  // The parts of the line just run, in the order computed, each named by its
  // text, with its value; none at a step back, which keeps no parts.
  std::vector<Variable> lineParts();
  std::string outputSoFar();  // at the viewed step, its last bytes
  // What the program printed, in order, from any thread.
  void tookOutput(const char* data, std::size_t size);
  // The value of a name as the frame sees it; false when there is none.
  bool lookup(std::size_t frame, const std::string& name, Variable& out);
  // The value of a Tamrel expression over the names the frame sees, as
  // lookup reads them: compiled by the compiler's own expression rules on a
  // scratch store and run by the run's own handlers, with no side effect on
  // the program or its run. False with the reason when it is refused (a call,
  // an assignment, a statement) or a report stops it (the compiler's, or a
  // run-time one such as a division by zero), in the report's own words.
  bool evaluate(std::size_t frame, const std::string& text, Variable& out, std::string& error);
  // Assigns text (a Tamrel literal) to a variable of the innermost frame or a
  // global, by the store rule of an assignment; the error's text otherwise.
  bool setVariable(std::size_t frame, const std::string& name, const std::string& text, std::string& error,
                   Variable& now);

  struct State;

 private:
  void mWaitAtStop(std::unique_lock<std::mutex>& hold, const Stop& stop);
  Hooks mHooks;
  Options mOptions;
  std::unique_ptr<State> mState;
  std::mutex mLock;
  std::condition_variable mWake;
  std::atomic<bool> mPause{false};
  std::atomic<bool> mTerminate{false};
  std::atomic<std::int32_t> mAt{-1};  // the line record the run is on
};

// The sentinel of breakpoint conditions, exported for the tests: the truth
// of a Tamrel condition over the given names, or false with error set.
bool condition_holds(const std::string& text, const std::function<bool(const std::string&, Value&)>& valueOf,
                     std::string& error);
// A literal typed by a learner: 12, -3, 2.5, "text".
bool value_parse(const std::string& text, Value& out);

}  // namespace tami::debug
