// The live engine. At each line record the run enters, the hook brings the
// calls up to date (a node per active call, holding the caller's locals as
// its save area on the local stack has them), keeps a step in the ring (the
// line, the calls, and the earlier values of the variables that changed),
// and stops when a breakpoint, the step's goal or a pause asks for it. A
// stop waits on the condition variable until the adapter's thread resumes.
//
// The view is the step the adapter looks at: the live one, or an earlier one
// after a step back, whose values are the live ones with the ring's earlier
// values put back, step by step.
#include "debug/live.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <utility>

#include "compiler/parser_internal.h"
#include "compiler/scratch.h"
#include "core/routine.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/statement.h"
#include "icode/watched.h"
#include "interp/re.h"
#include "interp/rstack.h"
#include "interp/rules.h"
#include "report/err.h"

namespace tami::debug {

namespace {

// The output a view keeps, from its end.
constexpr std::size_t kOutputKept = std::size_t{1} << 20;
constexpr std::size_t kOutputShown = 4096;

struct Watched {
  const sym* var = nullptr;
  int routine = -1;  // -1: a global
  bool parameter = false;
  Value last;  // as the last step that saw it
};

struct RoutineInfo {
  const sym* rs = nullptr;
  std::vector<int> vars;
};

// An active call: where it returns, the routine it runs, and its caller's
// saved locals (watched index and value).
struct CallNode {
  std::shared_ptr<CallNode> parent;
  std::int32_t ret = 0;
  int routine = -1;
  std::size_t depth = 0;  // calls active with this one, itself included
  long savedEnd = 0;      // local stack entries up to the end of its save area
  long textsEnd = 0;      // of which texts
  std::vector<std::pair<int, Value>> saved;
  ~CallNode() {  // a deep chain is given back without a deep recursion
    std::shared_ptr<CallNode> p = std::move(parent);
    while (p && p.use_count() == 1) p = std::move(p->parent);
  }
};
using Calls = std::shared_ptr<CallNode>;

struct Undo {
  int var = 0;
  Value before;
};

struct Step {
  std::int32_t at = 0;  // the line record
  Calls calls;
  std::vector<Undo> undo;
  std::size_t output = 0;  // bytes printed before the line
  int breakpoint = 0;      // the id of the breakpoint that held here, or 0
};

struct Breakpoint {
  BreakpointPlaced placed;
  BreakpointRequest wanted;
  std::int32_t at = 0;
  long hits = 0;
};

void mCopy(const sym& s, Value& v) {
  v.type = s.type;
  v.i = s.i;
  v.r = s.r;
  if (s.type == T_str) v.s = s.s;
}

bool mSame(const sym& s, const Value& v) {
  if (s.type == T_str) return s.s == v.s;
  if (s.type == T_rat) return std::memcmp(&s.r, &v.r, sizeof v.r) == 0;
  return s.i == v.i;
}

std::string mKey(const std::string& file) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(file, ec), ec);
  return ec ? file : p.string();
}

}  // namespace

std::string value_text(const Value& v) {
  sym s;
  s.type = v.type;
  s.i = v.i;
  s.r = v.r;
  s.s = v.s;
  std::string out;
  re_coutText(s, out);
  return out;
}

struct Engine::State {
  std::vector<Watched> vars;
  std::vector<int> globals;
  std::vector<RoutineInfo> routines;
  std::unordered_map<const sym*, int> routineOf;
  std::vector<int> routineAt;                                  // per store index
  std::vector<std::int32_t> lineBefore;                        // per store index
  std::vector<bool> followsOutput;                             // per line record: the line before it may print
  std::vector<bool> readsInput;                                // per line record: its code reads standard input
  std::vector<std::vector<int>> savedAt;                       // per call instruction: its pushl block, watched or -1
  std::map<std::string, std::map<int, std::int32_t>> linesOf;  // file key, line, its first record
  std::unordered_map<std::int32_t, int> breakpointAt;          // line record, breakpoint index
  std::vector<Breakpoint> breakpoints;
  std::map<std::string, std::vector<int>> breakpointsOf;  // file key, ids
  int nextId = 1;

  std::vector<Calls> chain;  // the live calls, oldest first
  std::deque<Step> ring;
  std::size_t view = 0;
  std::vector<Value> viewValues;
  std::int32_t lastAt = -1;

  bool stopped = false;
  bool resumed = false;
  Command goal = Command::stepIn;
  std::size_t goalDepth = 0;
  bool goalSet = false;
  bool ended = false;

  std::vector<int> partAt;            // per store index: its part in partText, or -1
  std::vector<std::string> partText;  // as the line groups it
  std::vector<Variable> computing;    // the run thread's: the parts computed since the last line
  std::vector<Variable> lastLine;     // those of the line just run

  std::string output;  // the last of what the program printed
  std::size_t outputBase = 0;
  std::size_t outputTotal = 0;
};

namespace {

Engine* gInstalled = nullptr;

// The recorder the engine registers with the interpreter: a line record
// entered, and a jump that lands inside a line's code (a loop's test on each
// pass after the first), which runs that line again.
void mLineHook(const statement* line, const std::int32_t* callsBase, const std::int32_t* callsTop) {
  if (gInstalled != nullptr) gInstalled->onLine(line, callsBase, callsTop);
}
void mLandingHook(std::int32_t target, const std::int32_t* callsBase, const std::int32_t* callsTop) {
  if (gInstalled != nullptr) gInstalled->onLanding(target, callsBase, callsTop);
}
void mReturnHook(const std::int32_t*, const std::int32_t*, int, std::uint32_t, const std::string*) {}
void mValueHook(std::int32_t index) {
  if (gInstalled != nullptr) gInstalled->onValue(index);
}
const ReRecorder kRecorder{&mLineHook, &mLandingHook, &mReturnHook, &mValueHook};

const std::string& mFileOf(const statement& line) {
  static const std::string none;
  return line.operand1 != nullptr ? line.operand1->s : none;
}

}  // namespace

Engine::Engine(Hooks hooks, Options options)
    : mHooks(std::move(hooks)), mOptions(options), mState(std::make_unique<State>()) {
  if (mOptions.historySteps == 0) mOptions.historySteps = 1;
}

Engine::~Engine() {
  if (gInstalled == this) gInstalled = nullptr;
}

const ReRecorder* Engine::recorder() { return &kRecorder; }

void Engine::prepare() {
  State& s = *mState;
  const WatchedProgram program = watched_ofStore();
  std::unordered_map<const sym*, int> watched;
  auto watch = [&](const sym* v, int routine, bool parameter) {
    watched[v] = static_cast<int>(s.vars.size());
    s.vars.push_back({v, routine, parameter, {}});
    return static_cast<int>(s.vars.size()) - 1;
  };
  for (std::size_t k = 0; k < program.routines.size(); ++k) {
    const WatchedRoutine& w = program.routines[k];
    s.routineOf[w.rs] = static_cast<int>(k);
    s.routines.push_back({w.rs, {}});
    for (const WatchedVariable& v : w.vars)
      s.routines[k].vars.push_back(watch(v.var, static_cast<int>(k), v.parameter));
  }
  for (const sym* g : program.globals) s.globals.push_back(watch(g, -1, false));
  for (Watched& w : s.vars) mCopy(*w.var, w.last);

  const std::size_t n = gvProgram.size();
  s.routineAt.assign(n, -1);
  s.lineBefore.assign(n, -1);
  s.followsOutput.assign(n, false);
  s.readsInput.assign(n, false);
  s.savedAt.assign(n, {});
  std::unordered_map<int, bool> entries;
  for (const RoutineInfo& r : s.routines) entries[r.rs->rout->entry] = true;
  std::size_t next = 0;
  int current = -1;
  std::int32_t line = -1;
  bool printed = false;
  for (std::size_t i = 0; i < n; ++i) {
    while (next < s.routines.size() && static_cast<std::size_t>(s.routines[next].rs->rout->entry) <= i)
      current = static_cast<int>(next++);
    const statement& st = gvProgram[i];
    // A routine's code before its first line belongs to no line of another.
    if (entries.count(static_cast<int>(i))) line = -1;
    // A routine's own line stands before its entry: no run enters it.
    const bool heading = i + 1 < n && entries.count(static_cast<int>(i + 1));
    if (st.opcode == OP_line && !heading) {
      s.followsOutput[i] = printed;
      printed = false;
      line = static_cast<std::int32_t>(i);
      auto& lines = s.linesOf[mKey(mFileOf(st))];
      lines.emplace(st.lineno, line);
    }
    // Output may come from any line (a call's callee prints too): a line
    // after one that prints, or after a return, takes the output in first.
    if (st.opcode == OP_cout || st.opcode == OP_fio || st.opcode == OP_ret || st.opcode == OP_call) printed = true;
    if (st.opcode == OP_cin && line >= 0) s.readsInput[static_cast<std::size_t>(line)] = true;
    if (st.opcode == OP_call) {
      for (std::size_t j = i; j > 0 && gvProgram[j - 1].opcode == OP_pushl; --j) {
        auto it = watched.find(gvProgram[j - 1].operand1);
        s.savedAt[i].insert(s.savedAt[i].begin(), it == watched.end() ? -1 : it->second);
      }
    }
    s.routineAt[i] = current;
    s.lineBefore[i] = line;
  }
  gInstalled = this;
}

void Engine::setParts(const std::vector<LinePart>& parts) {
  std::lock_guard<std::mutex> hold(mLock);
  State& s = *mState;
  s.partAt.assign(gvProgram.size(), -1);
  s.partText.clear();
  for (const LinePart& p : parts) {
    if (p.instruction < 0 || static_cast<std::size_t>(p.instruction) >= gvProgram.size()) continue;
    s.partAt[static_cast<std::size_t>(p.instruction)] = static_cast<int>(s.partText.size());
    s.partText.push_back(p.text);
  }
}

// The parts of one line a stop lists, at most.
constexpr std::size_t kMaxLineParts = 1000;

// Only the run thread touches what is being computed; onLine hands it over.
void Engine::onValue(std::int32_t index) {
  State& s = *mState;
  if (index < 0 || static_cast<std::size_t>(index) >= s.partAt.size()) return;
  const int part = s.partAt[static_cast<std::size_t>(index)];
  const sym* result = gvProgram[static_cast<std::size_t>(index)].operand1;
  if (part < 0 || result == nullptr || result->type < T_int || result->type > T_str) return;
  if (s.computing.size() >= kMaxLineParts) return;
  Value v;
  mCopy(*result, v);
  s.computing.push_back({s.partText[static_cast<std::size_t>(part)], gvsTypeStrings[v.type], value_text(v), false});
}

void Engine::onLanding(std::int32_t target, const std::int32_t* callsBase, const std::int32_t* callsTop) {
  if (target < 0 || static_cast<std::size_t>(target) >= gvProgram.size()) return;
  if (gvProgram[static_cast<std::size_t>(target)].opcode == OP_line) return;  // that line record is the step
  const std::int32_t at = mState->lineBefore[static_cast<std::size_t>(target)];
  if (at >= 0) onLine(&gvProgram[static_cast<std::size_t>(at)], callsBase, callsTop);
}

std::vector<BreakpointPlaced> Engine::setBreakpoints(const std::string& file,
                                                     const std::vector<BreakpointRequest>& wanted) {
  std::lock_guard<std::mutex> hold(mLock);
  State& s = *mState;
  const std::string key = mKey(file);
  for (int id : s.breakpointsOf[key])
    for (auto it = s.breakpointAt.begin(); it != s.breakpointAt.end();)
      it = s.breakpoints[static_cast<std::size_t>(it->second)].placed.id == id ? s.breakpointAt.erase(it) : ++it;
  s.breakpointsOf[key].clear();
  std::vector<BreakpointPlaced> placed;
  auto lines = s.linesOf.find(key);
  for (const BreakpointRequest& w : wanted) {
    Breakpoint b;
    b.wanted = w;
    b.placed.id = s.nextId++;
    b.placed.line = w.line;
    auto at =
        lines == s.linesOf.end() ? std::map<int, std::int32_t>::const_iterator{} : lines->second.lower_bound(w.line);
    if (lines == s.linesOf.end() || at == lines->second.end()) {
      b.placed.message =
          lines == s.linesOf.end() ? "this file is not part of the program" : "no line from here on runs";
    } else if (s.breakpointAt.count(at->second)) {
      b.placed.line = at->first;
      b.placed.message = "line " + std::to_string(at->first) + " holds another breakpoint already";
    } else {
      b.placed.verified = true;
      b.placed.line = at->first;
      if (at->first != w.line) b.placed.message = "moved to line " + std::to_string(at->first) + ", the next that runs";
      b.at = at->second;
      s.breakpointAt[b.at] = static_cast<int>(s.breakpoints.size());
    }
    s.breakpointsOf[key].push_back(b.placed.id);
    placed.push_back(b.placed);
    s.breakpoints.push_back(std::move(b));
  }
  return placed;
}

// ---- the run thread ----

namespace {

// The value of an entry of the local stack: count entries from its base,
// texts the str entries below it.
Value mEntryValue(const rstack& ls, long k, long texts) {
  Value v;
  const rentry& e = ls.base.get()[k];
  v.type = e.type;
  if (e.type == T_str) {
    if (texts < static_cast<long>(ls.texts.size())) v.s = ls.texts[static_cast<std::size_t>(texts)];
  } else {
    std::memcpy(e.type == T_rat ? static_cast<void*>(&v.r) : static_cast<void*>(&v.i), &e.bits, sizeof e.bits);
  }
  return v;
}

}  // namespace

static void mSyncCalls(Engine::State& s, const std::int32_t* base, const std::int32_t* top) {
  const auto depth = static_cast<std::size_t>(top - base);
  auto& chain = s.chain;
  if (chain.size() > depth) chain.resize(depth);
  while (!chain.empty() && chain.back()->ret != base[chain.size() - 1]) chain.pop_back();
  const rstack& ls = re_localStack();
  const long count = rstack_count(ls);
  while (chain.size() < depth) {
    auto node = std::make_shared<CallNode>();
    const std::int32_t ret = base[chain.size()];
    node->parent = chain.empty() ? nullptr : chain.back();
    node->ret = ret;
    node->depth = chain.size() + 1;
    const auto call = static_cast<std::size_t>(ret - 1);
    if (call < gvProgram.size() && gvProgram[call].opcode == OP_call) {
      auto r = s.routineOf.find(gvProgram[call].operand1);
      node->routine = r == s.routineOf.end() ? -1 : r->second;
    }
    long start = node->parent ? node->parent->savedEnd : 0;
    long texts = node->parent ? node->parent->textsEnd : 0;
    static const std::vector<int> none;
    const std::vector<int>& block = call < s.savedAt.size() ? s.savedAt[call] : none;
    const bool fits = start + static_cast<long>(block.size()) <= count;
    for (std::size_t k = 0; fits && k < block.size(); ++k) {
      Value v = mEntryValue(ls, start + static_cast<long>(k), texts);
      if (v.type == T_str) ++texts;
      if (block[k] >= 0) node->saved.emplace_back(block[k], std::move(v));
    }
    node->savedEnd = fits ? start + static_cast<long>(block.size()) : count;
    node->textsEnd = texts;
    chain.push_back(std::move(node));
  }
}

static void mRecordStep(Engine::State& s, std::int32_t at, std::size_t historySteps, std::size_t output) {
  if (s.ring.size() >= historySteps) s.ring.pop_front();
  Step step;
  step.at = at;
  step.calls = s.chain.empty() ? nullptr : s.chain.back();
  step.output = output;
  const int r = s.routineAt[static_cast<std::size_t>(at)];
  auto compare = [&](int k) {
    Watched& w = s.vars[static_cast<std::size_t>(k)];
    if (mSame(*w.var, w.last)) return;
    step.undo.push_back({k, w.last});
    mCopy(*w.var, w.last);
  };
  if (r >= 0)
    for (int k : s.routines[static_cast<std::size_t>(r)].vars) compare(k);
  for (int k : s.globals) compare(k);
  s.ring.push_back(std::move(step));
}

// A recorded step where a breakpoint stopped the run, and that breakpoint is
// still set: a run through the history stops there again.
static bool mStillHolds(Engine::State& s, const Step& step) {
  if (step.breakpoint == 0) return false;
  auto b = s.breakpointAt.find(step.at);
  return b != s.breakpointAt.end() && s.breakpoints[static_cast<std::size_t>(b->second)].placed.id == step.breakpoint;
}

static std::size_t mDepthOf(const Step& step) { return step.calls ? step.calls->depth : 0; }

// Whether a step is the goal of a step command begun at depth.
static bool mReaches(Command goal, std::size_t from, const Step& step) {
  switch (goal) {
    case Command::stepIn: return true;
    case Command::next: return mDepthOf(step) <= from;
    case Command::stepOut: return mDepthOf(step) < from;
    default: return false;
  }
}

// The values the view shows: the live ones, then each later step's earlier
// values put back, newest first.
static void mComputeView(Engine::State& s) {
  s.viewValues.resize(s.vars.size());
  for (std::size_t k = 0; k < s.vars.size(); ++k) s.viewValues[k] = s.vars[k].last;
  for (std::size_t j = s.ring.size(); j-- > s.view + 1;)
    for (const Undo& u : s.ring[j].undo) s.viewValues[static_cast<std::size_t>(u.var)] = u.before;
}

// A name as a frame of the view sees it: its locals, then the globals.
static bool mValueIn(Engine::State& s, const Step& step, std::size_t frameFromTop, const std::string& name, Value& out);

// A log point's message with {name} replaced by the name's value.
static std::string mLogText(Engine::State& s, const std::string& m) {
  std::string text;
  for (std::size_t k = 0; k < m.size(); ++k) {
    std::size_t close = m[k] == '{' ? m.find('}', k) : std::string::npos;
    Value v;
    if (close != std::string::npos && mValueIn(s, s.ring.back(), 0, m.substr(k + 1, close - k - 1), v)) {
      text += value_text(v);
      k = close;
    } else {
      text += m[k];
    }
  }
  return text + "\n";
}

// Whether the breakpoint of the live step stops the run: its condition holds
// (one that cannot be evaluated stops, and says why) and its hits have
// reached the count. A log point says its message instead.
static bool mBreakpointStops(Engine::State& s, Breakpoint& bp, std::string& said) {
  // Names are read at the live step, the view of both texts.
  if (!bp.wanted.condition.empty() || !bp.wanted.logMessage.empty()) {
    s.view = s.ring.size() - 1;
    mComputeView(s);
  }
  if (!bp.wanted.condition.empty()) {
    std::string error;
    auto valueOf = [&](const std::string& n, Value& v) { return mValueIn(s, s.ring.back(), 0, n, v); };
    bool holds = condition_holds(bp.wanted.condition, valueOf, error);
    if (!error.empty()) said = "The condition `" + bp.wanted.condition + "` cannot be evaluated: " + error + "\n";
    if (!holds && error.empty()) return false;
  }
  ++bp.hits;
  const std::string& count = bp.wanted.hitCondition;
  std::size_t digit = count.find_first_of("0123456789");
  long from = digit == std::string::npos ? 1 : std::atol(count.c_str() + digit);
  if (bp.hits < from) return false;
  if (!bp.wanted.logMessage.empty()) {
    said += mLogText(s, bp.wanted.logMessage);
    return false;
  }
  s.ring.back().breakpoint = bp.placed.id;
  return true;
}

void Engine::onLine(const statement* line, const std::int32_t* callsBase, const std::int32_t* callsTop) {
  if (mTerminate.load()) throw err_unwind{};
  State& s = *mState;
  const auto at = static_cast<std::int32_t>(line - gvProgram.data());
  const bool first = s.lastAt < 0;
  s.lastAt = at;
  mAt.store(at);
  // A pause asked for after the output below was seen stops at a later line.
  const bool paused = mPause.exchange(false);
  // What the lines before printed is taken in before this line is recorded.
  if (mHooks.drainOutput && s.followsOutput[static_cast<std::size_t>(at)]) mHooks.drainOutput();
  std::unique_lock<std::mutex> hold(mLock);
  s.lastLine = std::move(s.computing);
  s.computing.clear();
  const std::size_t output = s.outputTotal;
  mSyncCalls(s, callsBase, callsTop);
  mRecordStep(s, at, mOptions.historySteps, output);
  Stop stop;
  bool stopping = false;
  std::string said;  // a log point's text, a condition's error
  auto b = s.breakpointAt.find(at);
  if (b != s.breakpointAt.end() && mBreakpointStops(s, s.breakpoints[static_cast<std::size_t>(b->second)], said)) {
    stopping = true;
    stop.reason = Reason::breakpoint;
    stop.breakpoints.push_back(s.ring.back().breakpoint);
  }
  if (!said.empty() && mHooks.note) {
    hold.unlock();
    mHooks.note(said);
    hold.lock();
  }
  if (!stopping && first && mOptions.stopOnEntry) {
    stopping = true;
    stop.reason = Reason::entry;
  } else if (!stopping && paused) {
    stopping = true;
    stop.reason = Reason::pause;
  } else if (!stopping && s.goalSet && mReaches(s.goal, s.goalDepth, s.ring.back())) {
    stopping = true;
    stop.reason = Reason::step;
  }
  if (!stopping) return;
  mWaitAtStop(hold, stop);
  if (mTerminate.load()) throw err_unwind{};
}

// The live step is the view; the adapter hears of the stop, and the run
// waits until it is resumed or ended.
void Engine::mWaitAtStop(std::unique_lock<std::mutex>& hold, const Stop& stop) {
  State& s = *mState;
  s.view = s.ring.size() - 1;
  mComputeView(s);
  s.stopped = true;
  s.resumed = false;
  hold.unlock();
  if (mHooks.stopped) mHooks.stopped(stop);
  hold.lock();
  mWake.wait(hold, [&] { return s.resumed || mTerminate.load(); });
  s.stopped = false;
}

void Engine::onFatal(const std::string& code, const std::string& text) {
  std::unique_lock<std::mutex> hold(mLock);
  if (mState->ring.empty() || mTerminate.load()) return;
  mState->ended = true;
  Stop stop;
  stop.reason = Reason::exception;
  stop.code = code;
  stop.text = text;
  mWaitAtStop(hold, stop);
}

void Engine::terminate() {
  std::lock_guard<std::mutex> hold(mLock);
  mTerminate.store(true);
  mWake.notify_all();
}

// ---- the adapter's side ----

bool Engine::onInputLine() {
  const std::int32_t at = mAt.load();
  return at >= 0 && mState->readsInput[static_cast<std::size_t>(at)];
}

bool Engine::isStopped() {
  std::lock_guard<std::mutex> hold(mLock);
  return mState->stopped;
}

bool Engine::atLivePoint() {
  std::lock_guard<std::mutex> hold(mLock);
  return mState->stopped && mState->view + 1 == mState->ring.size();
}

bool Engine::resume(Command c) {
  std::unique_lock<std::mutex> hold(mLock);
  State& s = *mState;
  if (!s.stopped) return false;
  const std::size_t from = mDepthOf(s.ring[s.view]);
  // Through the recorded steps first, as a run would go.
  for (std::size_t j = s.view + 1; j < s.ring.size(); ++j) {
    const Step& step = s.ring[j];
    const bool hit = mStillHolds(s, step);
    if (hit || mReaches(c, from, step)) {
      s.view = j;
      mComputeView(s);
      Stop stop;
      stop.reason = hit ? Reason::breakpoint : Reason::step;
      if (hit) stop.breakpoints.push_back(step.breakpoint);
      hold.unlock();
      if (mHooks.stopped) mHooks.stopped(stop);
      return true;
    }
  }
  s.goal = c;
  s.goalDepth = from;
  s.goalSet = c != Command::run;
  s.resumed = true;
  mWake.notify_all();
  return true;
}

bool Engine::stepBack() {
  std::unique_lock<std::mutex> hold(mLock);
  State& s = *mState;
  if (!s.stopped) return false;
  const std::size_t from = mDepthOf(s.ring[s.view]);
  // The step before at this call's depth or outside it; where the ring holds
  // none, the view stays and the stop says so.
  std::size_t j = s.view;
  while (j > 0 && mDepthOf(s.ring[j - 1]) > from) --j;
  const bool start = j == 0;
  if (!start) s.view = j - 1;
  mComputeView(s);
  Stop stop;
  stop.reason = start ? Reason::historyStart : Reason::step;
  if (start) stop.text = "The history holds no earlier step";
  hold.unlock();
  if (mHooks.stopped) mHooks.stopped(stop);
  return true;
}

bool Engine::reverseContinue() {
  std::unique_lock<std::mutex> hold(mLock);
  State& s = *mState;
  if (!s.stopped) return false;
  std::size_t j = s.view;
  Stop stop;
  stop.reason = Reason::historyStart;
  stop.text = "The history holds no earlier step";
  while (j > 0) {
    if (mStillHolds(s, s.ring[--j])) {
      stop.reason = Reason::breakpoint;
      stop.text.clear();
      stop.breakpoints.push_back(s.ring[j].breakpoint);
      break;
    }
  }
  s.view = j;
  mComputeView(s);
  hold.unlock();
  if (mHooks.stopped) mHooks.stopped(stop);
  return true;
}

namespace {

// The k-th call of a step from the innermost (0), or null: a walk of k
// links, so that a deep recursion is not copied for one frame.
const CallNode* mCallAt(const Step& step, std::size_t k) {
  const CallNode* c = step.calls.get();
  while (c != nullptr && k-- > 0) c = c->parent.get();
  return c;
}

void mPlace(const statement& line, std::string& file, int& lineno) {
  file = mFileOf(line);
  lineno = line.lineno;
}

Variable mVariable(const Watched& w, const Value& v) {
  return {w.var->name, gvsTypeStrings[v.type >= 0 && v.type <= T_str ? v.type : 0], value_text(v), w.parameter};
}

}  // namespace

std::vector<Frame> Engine::frames(std::size_t start, std::size_t count, std::size_t& total) {
  std::lock_guard<std::mutex> hold(mLock);
  State& s = *mState;
  std::vector<Frame> out;
  total = 0;
  if (!s.stopped) return out;
  const Step& step = s.ring[s.view];
  total = std::max<std::size_t>(mDepthOf(step), 1);
  auto lineOf = [&](std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < s.lineBefore.size()
               ? s.lineBefore[static_cast<std::size_t>(index)]
               : -1;
  };
  // The line each frame is at: the step's own, then each call's.
  const CallNode* c = mCallAt(step, start);
  std::int32_t here = step.at;
  if (start > 0) {
    const CallNode* inner = mCallAt(step, start - 1);
    here = inner != nullptr ? lineOf(inner->ret - 1) : -1;
  }
  for (std::size_t k = start; k < total && out.size() < count && here >= 0; ++k) {
    Frame f;
    mPlace(gvProgram[static_cast<std::size_t>(here)], f.file, f.line);
    int r = c ? c->routine : s.routineAt[static_cast<std::size_t>(step.at)];
    if (r >= 0) f.routine = s.routines[static_cast<std::size_t>(r)].rs->name;
    if (c) {
      std::int32_t from = lineOf(c->ret - 1);
      if (from >= 0) mPlace(gvProgram[static_cast<std::size_t>(from)], f.callerFile, f.callerLine);
      here = from;
      c = c->parent.get();
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Each name a frame of the view sees, with its value: the frame's locals
// (an outer call's from its save area), then the globals, until visit says
// it has what it wants.
template <class Visit>
static void mEachVisible(Engine::State& s, const Step& step, std::size_t frameFromTop, Visit visit) {
  const CallNode* caller = frameFromTop > 0 ? mCallAt(step, frameFromTop - 1) : nullptr;
  if (frameFromTop == 0) {
    int r = s.routineAt[static_cast<std::size_t>(step.at)];
    if (r >= 0)
      for (int k : s.routines[static_cast<std::size_t>(r)].vars)
        if (visit(s.vars[static_cast<std::size_t>(k)], s.viewValues[static_cast<std::size_t>(k)])) return;
  } else if (caller != nullptr && frameFromTop < mDepthOf(step)) {
    for (const auto& [k, v] : caller->saved)
      if (visit(s.vars[static_cast<std::size_t>(k)], v)) return;
  }
  for (int k : s.globals)
    if (visit(s.vars[static_cast<std::size_t>(k)], s.viewValues[static_cast<std::size_t>(k)])) return;
}

static bool mValueIn(Engine::State& s, const Step& step, std::size_t frameFromTop, const std::string& name,
                     Value& out) {
  bool found = false;
  mEachVisible(s, step, frameFromTop, [&](const Watched& w, const Value& v) {
    if (w.var->name != name) return false;
    out = v;
    return found = true;
  });
  return found;
}

std::vector<Variable> Engine::locals(std::size_t frame) {
  std::lock_guard<std::mutex> hold(mLock);
  State& s = *mState;
  std::vector<Variable> out;
  if (!s.stopped) return out;
  const Step& step = s.ring[s.view];
  const CallNode* caller = frame > 0 ? mCallAt(step, frame - 1) : nullptr;
  if (frame == 0) {
    int r = s.routineAt[static_cast<std::size_t>(step.at)];
    if (r >= 0)
      for (int k : s.routines[static_cast<std::size_t>(r)].vars)
        out.push_back(mVariable(s.vars[static_cast<std::size_t>(k)], s.viewValues[static_cast<std::size_t>(k)]));
  } else if (caller != nullptr && frame < mDepthOf(step)) {
    for (const auto& [k, v] : caller->saved) out.push_back(mVariable(s.vars[static_cast<std::size_t>(k)], v));
  }
  return out;
}

std::vector<Variable> Engine::globals() {
  std::lock_guard<std::mutex> hold(mLock);
  State& s = *mState;
  std::vector<Variable> out;
  if (!s.stopped) return out;
  for (int k : s.globals)
    out.push_back(mVariable(s.vars[static_cast<std::size_t>(k)], s.viewValues[static_cast<std::size_t>(k)]));
  return out;
}

std::vector<Variable> Engine::lineParts() {
  std::lock_guard<std::mutex> hold(mLock);
  const State& s = *mState;
  if (!s.stopped || s.view + 1 != s.ring.size()) return {};
  return s.lastLine;
}

bool Engine::lookup(std::size_t frame, const std::string& name, Variable& out) {
  std::lock_guard<std::mutex> hold(mLock);
  State& s = *mState;
  if (!s.stopped) return false;
  Value v;
  if (!mValueIn(s, s.ring[s.view], frame, name, v)) return false;
  out = {name, gvsTypeStrings[v.type >= 0 && v.type <= T_str ? v.type : 0], value_text(v), false};
  return true;
}

namespace {

// A variable as the frame sees it, as a symbol of its own.
std::unique_ptr<sym> mSymbolOf(const Watched& w, const Value& v) {
  std::unique_ptr<sym> s = sym_new(w.var->name);
  s->representation = REP_identifier;
  s->type = v.type;
  s->i = v.i;
  s->r = v.r;
  s->s = v.s;
  return s;
}

}  // namespace

// The expression sees copies of the frame's values (those of the view, which
// a step back has put back), and the routines, whose calls it refuses.
bool Engine::evaluate(std::size_t frame, const std::string& text, Variable& out, std::string& error) {
  std::lock_guard<std::mutex> hold(mLock);
  State& s = *mState;
  if (!s.stopped) return error = "the run is not stopped", false;
  std::vector<std::unique_ptr<sym>> copies;
  mEachVisible(s, s.ring[s.view], frame, [&](const Watched& w, const Value& v) {
    copies.push_back(mSymbolOf(w, v));
    return false;
  });
  std::vector<const sym*> visible;
  for (const std::unique_ptr<sym>& c : copies) visible.push_back(c.get());
  for (const RoutineInfo& r : s.routines) visible.push_back(r.rs);
  ScratchExpression scratch(text, visible);
  if (!scratch.refusal().empty()) return error = scratch.refusal(), false;
  try {
    re_runScratch(scratch.code());
  } catch (const err_unwind&) {
    return error = scratch.report(), false;
  }
  Value v;
  mCopy(*scratch.result(), v);
  out = {text, gvsTypeStrings[v.type], value_text(v), false};
  return true;
}

bool Engine::setVariable(std::size_t frame, const std::string& name, const std::string& text, std::string& error,
                         Variable& now) {
  std::lock_guard<std::mutex> hold(mLock);
  State& s = *mState;
  if (!s.stopped || s.ended) return error = "the run is not stopped at a line", false;
  if (s.view + 1 != s.ring.size())
    return error = "a value can be set only at the live point, not back in the history", false;
  if (frame != 0) return error = "only the values of the innermost call and the globals can be set", false;
  const Step& step = s.ring.back();
  int found = -1;
  int r = s.routineAt[static_cast<std::size_t>(step.at)];
  if (r >= 0)
    for (int k : s.routines[static_cast<std::size_t>(r)].vars)
      if (s.vars[static_cast<std::size_t>(k)].var->name == name) found = k;
  if (found < 0)
    for (int k : s.globals)
      if (s.vars[static_cast<std::size_t>(k)].var->name == name) found = k;
  if (found < 0) return error = "no variable " + name + " here", false;
  Value typed;
  if (!value_parse(text, typed)) return error = "not a value: write 12, 2.5 or \"text\"", false;
  Watched& w = s.vars[static_cast<std::size_t>(found)];
  sym& target = const_cast<sym&>(*w.var);
  if (!mAssignable(target.type, typed.type))
    return error =
               std::string("a ") + gvsTypeStrings[typed.type] + " cannot be stored in a " + gvsTypeStrings[target.type],
           false;
  sym value;
  value.type = typed.type;
  value.i = typed.i;
  value.r = typed.r;
  value.s = typed.s;
  if (target.type == T_int)
    target.i = mIntValue(value);
  else if (target.type == T_rat)
    target.r = mRatValue(value);
  else
    target.s = value.s;
  mCopy(target, w.last);
  s.viewValues[static_cast<std::size_t>(found)] = w.last;
  now = mVariable(w, w.last);
  return true;
}

std::string Engine::outputSoFar() {
  std::lock_guard<std::mutex> hold(mLock);
  State& s = *mState;
  if (!s.stopped) return {};
  std::size_t end = s.view + 1 == s.ring.size() ? s.outputTotal : s.ring[s.view + 1].output;
  if (end < s.outputBase) return "(earlier than the output kept)";
  std::size_t upto = std::min(end - s.outputBase, s.output.size());
  std::size_t from = upto > kOutputShown ? upto - kOutputShown : 0;
  return s.output.substr(from, upto - from);
}

void Engine::tookOutput(const char* data, std::size_t size) {
  std::lock_guard<std::mutex> hold(mLock);
  State& s = *mState;
  s.output.append(data, size);
  s.outputTotal += size;
  if (s.output.size() > 2 * kOutputKept) {
    std::size_t drop = s.output.size() - kOutputKept;
    s.output.erase(0, drop);
    s.outputBase += drop;
  }
}

}  // namespace tami::debug
