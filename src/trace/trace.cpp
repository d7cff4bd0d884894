// The step recording. The layout (all counts and numbers unsigned LEB128,
// a text as its length and bytes) is read by web/step-trace.mjs:
//
//   "TMT1" files: n {text} routines: n {text}
//          variables: n {text kind routine+1 type definition-line}
//   steps: n {step}
//   step: flags file line routine+1 [stack] changes: n {variable text omitted}
//         [parts] [result] [end reason]
//   stack (flags & 1): kept frames, then n {routine+1 file line} pushed calls,
//         each with the line it was called from
//   result (flags & 4): the step is the return of the newest call, at the
//         line it returns from; 0 when the routine gives no value, else its
//         type, text and omitted. The next step is in the caller without
//         that frame, which its stack does not say again
//   parts (flags & 8): n {instruction text omitted} left-out: the values
//         the instructions run since the step before computed, each a part
//         of its line (the diagnostics name its tokens by its instruction),
//         in the order computed, as many as kTraceStepBudget leaves room
//         for; then the count of those left out
//   end (flags & 2): the last step, and a TraceEnd; a run that came to its
//         stop ends with no calls, one that ended otherwise with the calls
//         its last line record saw
//
// A step's values are those the line sees when it is entered (what the lines
// before it left). Only the variables of the routine being run and the
// globals are compared at a step, so a caller's locals, which its callee may
// share and which the return restores, are recorded again when the caller
// runs on.
#include "trace/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/routine.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/statement.h"
#include "icode/watched.h"

namespace tami {

namespace {

enum VarKind : int { VAR_global = 0, VAR_param = 1, VAR_local = 2 };
enum StepFlags : int { STEP_stack = 1, STEP_end = 2, STEP_return = 4, STEP_parts = 8 };

// A variable, where it belongs, and the value it had when last recorded.
struct Watched {
  const sym* var = nullptr;
  VarKind kind = VAR_global;
  int routine = -1;  // -1 for a global
  int defLine = 0;   // the line of a local's definition, 0 if none
  bool seen = false;
  std::int32_t i = 0;
  std::uint32_t bits = 0;
  std::string s;
};

struct Routine {
  const sym* rs = nullptr;
  int entry = 0;
  std::vector<int> vars;  // indices into the watched variables
};

struct TraceState {
  bool started = false;
  bool ended = false;
  std::int32_t steps = 0;
  std::string body;  // the steps, as recorded
  std::vector<Watched> vars;
  std::vector<int> globals;
  std::vector<Routine> routines;  // by entry
  std::unordered_map<const sym*, int> routineOf;
  std::vector<int> routineAt;            // per store index
  std::vector<std::int32_t> lineBefore;  // per store index: its line record's index
  std::vector<bool> lineDoesIo;          // per store index of a line record
  std::vector<std::string> files;
  std::unordered_map<std::string, int> fileOf;
  std::vector<std::int32_t> calls;  // the call stack at the last step
  int file = 0, line = 0, routine = -1;
  std::int32_t at = -1;            // the last step's line record
  bool outermostReturned = false;  // main has returned: the stop is the run's normal end
  std::string text;
  std::unique_ptr<sym> result = std::make_unique<sym>();  // a returned value, to be written as text
  std::vector<int> changed;
  // The parts computed since the last step, each as the recording writes it,
  // as many as a step could keep, and the count of the others.
  std::vector<std::string> parts;
  std::size_t partBytes = 0;
  std::uint64_t partsOver = 0;
  // Given back before the last step is recorded, so that a run ended by a
  // lack of memory still has room for it.
  std::unique_ptr<char[]> reserve;
};
TraceState mTrace;
// The text of a value and the hand-over of the writes, the interpreter's
// (trace_setValueText, trace_setHandOver): kept from run to run, unlike the
// recording.
struct TraceWiring {
  void (*valueText)(const sym& v, std::string& out) = nullptr;
  void (*handOver)() = nullptr;
};
TraceWiring mWiring;

// What the run printed and wrote, to its readers.
void mFlushOutputs() {
  if (mWiring.handOver != nullptr) mWiring.handOver();
  std::fflush(nullptr);
}

void mPutNumber(std::string& out, std::uint64_t v) {
  do {
    auto byte = static_cast<unsigned char>(v & 0x7f);
    v >>= 7;
    out.push_back(static_cast<char>(v ? byte | 0x80 : byte));
  } while (v);
}

void mPutText(std::string& out, std::string_view text) {
  std::string_view kept = text.substr(0, kTraceMaxText);
  mPutNumber(out, kept.size());
  out.append(kept);
}

int mWatch(const sym* s, VarKind kind, int routine) {
  Watched w;
  w.var = s;
  w.kind = kind;
  w.routine = routine;
  mTrace.vars.push_back(std::move(w));
  return static_cast<int>(mTrace.vars.size()) - 1;
}

// The program's watched variables, as the recording names them: each
// routine's parameters and locals, then the globals.
void mFindVariables() {
  WatchedProgram p = watched_ofStore();
  for (std::size_t k = 0; k < p.routines.size(); ++k) {
    const WatchedRoutine& w = p.routines[k];
    mTrace.routineOf[w.rs] = static_cast<int>(k);
    mTrace.routines.push_back({w.rs, w.rs->rout->entry, {}});
    for (const WatchedVariable& v : w.vars)
      mTrace.routines[k].vars.push_back(mWatch(v.var, v.parameter ? VAR_param : VAR_local, static_cast<int>(k)));
  }
  for (const sym* g : p.globals) mTrace.globals.push_back(mWatch(g, VAR_global, -1));
}

// A local's definition is the first instruction of its routine that sets it
// (the def's own set): the view leaves it out on the lines before.
void mFindDefinitions() {
  std::unordered_map<const sym*, int> local;
  for (std::size_t k = 0; k < mTrace.vars.size(); ++k)
    if (mTrace.vars[k].kind == VAR_local) local.emplace(mTrace.vars[k].var, static_cast<int>(k));
  int line = 0;
  for (const statement& st : gvProgram) {
    if (st.opcode == OP_line) line = st.lineno;
    if (st.opcode != OP_set) continue;
    auto it = local.find(st.operand1);
    if (it == local.end()) continue;
    mTrace.vars[static_cast<std::size_t>(it->second)].defLine = line;
    local.erase(it);
  }
}

// Which routine's code each instruction is part of, the line record it
// follows, and whether a line's instructions print, read or touch a file.
void mMapStore() {
  std::size_t n = gvProgram.size();
  mTrace.routineAt.assign(n, -1);
  mTrace.lineBefore.assign(n, -1);
  mTrace.lineDoesIo.assign(n, false);
  std::size_t next = 0;
  std::int32_t line = -1;
  int current = -1;
  for (std::size_t i = 0; i < n; ++i) {
    while (next < mTrace.routines.size() && static_cast<std::size_t>(mTrace.routines[next].entry) <= i)
      current = static_cast<int>(next++);
    const int op = gvProgram[i].opcode;
    if (op == OP_line) line = static_cast<std::int32_t>(i);
    if ((op == OP_cout || op == OP_cin || op == OP_fio) && line >= 0)
      mTrace.lineDoesIo[static_cast<std::size_t>(line)] = true;
    mTrace.routineAt[i] = current;
    mTrace.lineBefore[i] = line;
  }
}

int mFileIndex(const statement& line) {
  static const std::string noFile;
  const std::string& name = line.operand1 != nullptr ? line.operand1->s : noFile;
  auto [it, added] = mTrace.fileOf.emplace(name, static_cast<int>(mTrace.files.size()));
  if (added) mTrace.files.push_back(name);
  return it->second;
}

// A value as _prim_cout writes it, cut to kTraceMaxText bytes, and the count
// of the bytes cut.
void mPutValue(const sym& v) {
  if (mWiring.valueText != nullptr)
    mWiring.valueText(v, mTrace.text);
  else
    mTrace.text.clear();
  mPutText(mTrace.body, mTrace.text);
  mPutNumber(mTrace.body, mTrace.text.size() - std::min(mTrace.text.size(), kTraceMaxText));
}

// A changed value is recorded, an unchanged one compared only.
bool mTakeChange(Watched& w) {
  const sym& v = *w.var;
  if (v.type == T_str) {
    if (w.seen && v.s == w.s) return false;
    w.s = v.s;
  } else if (v.type == T_rat) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v.r, sizeof bits);
    if (w.seen && bits == w.bits) return false;
    w.bits = bits;
  } else {
    if (w.seen && v.i == w.i) return false;
    w.i = v.i;
  }
  w.seen = true;
  return true;
}

void mPutChanges(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int>& changed = mTrace.changed;
  changed.clear();
  for (const std::vector<int>* list : {&a, &b})
    for (int k : *list)
      if (mTakeChange(mTrace.vars[static_cast<std::size_t>(k)])) changed.push_back(k);
  mPutNumber(mTrace.body, changed.size());
  for (int k : changed) {
    mPutNumber(mTrace.body, static_cast<std::uint64_t>(k));
    mPutValue(*mTrace.vars[static_cast<std::size_t>(k)].var);
  }
}

const std::vector<int>& mVisibleLocals() {
  static const std::vector<int> none;
  if (mTrace.routine < 0) return none;
  return mTrace.routines[static_cast<std::size_t>(mTrace.routine)].vars;
}

int mRoutineCalledAt(std::int32_t returnIndex) {
  const statement& call = gvProgram[static_cast<std::size_t>(returnIndex - 1)];
  auto it = mTrace.routineOf.find(call.operand1);
  return it == mTrace.routineOf.end() ? -1 : it->second;
}

// The calls that ended since the last step and those made since; the frames
// below the first difference are the same calls.
bool mPutStack(std::string& out, const std::int32_t* base, const std::int32_t* top) {
  std::vector<std::int32_t>& was = mTrace.calls;
  const auto depth = static_cast<std::size_t>(top - base);
  std::size_t kept = std::min(was.size(), depth);
  while (kept > 0 && was[kept - 1] != base[kept - 1]) --kept;
  if (kept == depth && kept == was.size()) return false;
  mPutNumber(out, kept);
  mPutNumber(out, depth - kept);
  for (std::size_t k = kept; k < depth; ++k) {
    std::int32_t at = mTrace.lineBefore[static_cast<std::size_t>(base[k] - 1)];
    const statement& line = gvProgram[static_cast<std::size_t>(std::max(at, 0))];
    mPutNumber(out, static_cast<std::uint64_t>(mRoutineCalledAt(base[k]) + 1));
    mPutNumber(out, static_cast<std::uint64_t>(at < 0 ? 0 : mFileIndex(line)));
    mPutNumber(out, static_cast<std::uint64_t>(at < 0 ? 0 : line.lineno));
  }
  was.assign(base, top);
  return true;
}

// The most bytes a number takes.
constexpr std::size_t kNumberBytes = 10;

// The parts that fit in what the step's bytes so far (from stepStart) and
// the two counts leave of its budget, then the count of the rest.
void mPutParts(std::size_t stepStart) {
  std::string& out = mTrace.body;
  const std::size_t used = out.size() - stepStart + 2 * kNumberBytes;
  const std::size_t room = kTraceStepBudget - std::min(kTraceStepBudget, used);
  std::size_t kept = 0;
  for (std::size_t taken = 0; kept < mTrace.parts.size() && taken + mTrace.parts[kept].size() <= room; ++kept)
    taken += mTrace.parts[kept].size();
  mPutNumber(out, kept);
  for (std::size_t k = 0; k < kept; ++k) out += mTrace.parts[k];
  mPutNumber(out, mTrace.partsOver + (mTrace.parts.size() - kept));
  mTrace.parts.clear();
  mTrace.partBytes = 0;
  mTrace.partsOver = 0;
}

void mPutStep(int flags, const std::string& stack) {
  std::string& out = mTrace.body;
  const std::size_t start = out.size();
  const bool parts = !mTrace.parts.empty() || mTrace.partsOver > 0;
  mPutNumber(out, static_cast<std::uint64_t>(parts ? flags | STEP_parts : flags));
  mPutNumber(out, static_cast<std::uint64_t>(mTrace.file));
  mPutNumber(out, static_cast<std::uint64_t>(mTrace.line));
  mPutNumber(out, static_cast<std::uint64_t>(mTrace.routine + 1));
  out += stack;
  mPutChanges(mVisibleLocals(), mTrace.globals);
  if (parts) mPutParts(start);
  ++mTrace.steps;
}

// Whether the instruction computes a part of its line into a temporary.
bool mComputesPart(const statement& st) {
  const sym* a = st.operand1;
  if (a == nullptr || !a->temp || (a->type != T_int && a->type != T_rat && a->type != T_str)) return false;
  return statement_isOperation(st.opcode) || st.opcode == OP_popr;  // popr: a call's result
}

// stack: the calls at the end are known to be none (the run came to its
// stop); else they are left as the last line record saw them.
void mFinish(TraceEnd reason, bool noCalls) {
  mTrace.ended = true;
  mTrace.reserve.reset();
  // What the last line printed or wrote reaches its reader before the end.
  mFlushOutputs();
  std::string stack;
  bool moved = noCalls && mPutStack(stack, nullptr, nullptr);
  mPutStep(moved ? STEP_end | STEP_stack : STEP_end, stack);
  mPutNumber(mTrace.body, static_cast<std::uint64_t>(reason));
}

// What a step needs before it is recorded: the recording started and not
// ended, and room for it; a run past the step cap or the recording's limit
// ends here, as the page's Stop would end it.
bool mRoom() {
  if (!mTrace.started) trace_start();
  if (mTrace.ended) return false;
  if (mTrace.steps >= kTraceStepCap - 1 || mTrace.body.size() >= kTraceMaxBytes) {
    mFinish(mTrace.steps >= kTraceStepCap - 1 ? TRACE_stepCap : TRACE_full, false);
    std::exit(0);
  }
  // Output and files reach the page at the step after the line that made them.
  if (mTrace.at >= 0 && mTrace.lineDoesIo[static_cast<std::size_t>(mTrace.at)]) mFlushOutputs();
  return true;
}

// The step is at the line record of store index at.
void mMoveTo(std::int32_t at) {
  const statement& line = gvProgram[static_cast<std::size_t>(at)];
  mTrace.at = at;
  mTrace.file = mFileIndex(line);
  mTrace.line = line.lineno;
  mTrace.routine = mTrace.routineAt[static_cast<std::size_t>(at)];
}

void mPutLineStep(std::int32_t at, const std::int32_t* callsBase, const std::int32_t* callsTop) {
  mMoveTo(at);
  std::string stack;
  bool moved = mPutStack(stack, callsBase, callsTop);
  mPutStep(moved ? STEP_stack : 0, stack);
}

// The value a returning routine gives back: the return stack's top, when the
// routine has a result and the top is of its type.
void mPutResult(int topType, std::uint32_t topBits, const std::string* topText, const std::int32_t* callsTop) {
  const int called = mRoutineCalledAt(callsTop[-1]);
  const int type = called < 0 ? 0 : mTrace.routines[static_cast<std::size_t>(called)].rs->rout->returnType;
  const bool given = (type == T_int || type == T_rat || type == T_str) && topType == type;
  mPutNumber(mTrace.body, static_cast<std::uint64_t>(given ? type : 0));
  if (!given) return;
  sym& v = *mTrace.result;
  v.type = type;
  if (type == T_str)
    v.s = topText != nullptr ? *topText : std::string();
  else if (type == T_rat)
    std::memcpy(&v.r, &topBits, sizeof v.r);
  else
    std::memcpy(&v.i, &topBits, sizeof v.i);
  mPutValue(v);
}

void mWrite() {
  std::string head = "TMT1";
  mPutNumber(head, mTrace.files.size());
  for (const std::string& f : mTrace.files) mPutText(head, f);
  mPutNumber(head, mTrace.routines.size());
  for (const Routine& r : mTrace.routines) mPutText(head, r.rs->name);
  mPutNumber(head, mTrace.vars.size());
  for (const Watched& w : mTrace.vars) {
    mPutText(head, w.var->name);
    mPutNumber(head, static_cast<std::uint64_t>(w.kind));
    mPutNumber(head, static_cast<std::uint64_t>(w.routine + 1));
    mPutNumber(head, static_cast<std::uint64_t>(w.var->type));
    mPutNumber(head, static_cast<std::uint64_t>(w.defLine));
  }
  mPutNumber(head, static_cast<std::uint64_t>(mTrace.steps));
  const char* path = std::getenv("TAMI_TRACE_FILE");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path ? path : kTracePath, "wb"), std::fclose);
  if (!f) return;
  std::fwrite(head.data(), 1, head.size(), f.get());
  std::fwrite(mTrace.body.data(), 1, mTrace.body.size(), f.get());
}

void mEndAtExit() {
  if (!mTrace.started) return;
  if (!mTrace.ended) mFinish(TRACE_ended, false);
  mWrite();
  mTrace.started = false;
}

}  // namespace

void trace_start() {
  mTrace = TraceState{};
  mTrace.started = true;
  mTrace.reserve = std::make_unique<char[]>(std::size_t{1} << 20);
  mFindVariables();
  mFindDefinitions();
  mMapStore();
  std::atexit(mEndAtExit);
}

void trace_line(const statement* line, const std::int32_t* callsBase, const std::int32_t* callsTop) {
  if (!mRoom()) return;
  mPutLineStep(static_cast<std::int32_t>(line - gvProgram.data()), callsBase, callsTop);
}

void trace_landing(std::int32_t target, const std::int32_t* callsBase, const std::int32_t* callsTop) {
  if (!mTrace.started || target < 0 || static_cast<std::size_t>(target) >= gvProgram.size()) return;
  if (gvProgram[static_cast<std::size_t>(target)].opcode == OP_line) return;  // that line record is the step
  const std::int32_t at = mTrace.lineBefore[static_cast<std::size_t>(target)];
  if (at >= 0 && mRoom()) mPutLineStep(at, callsBase, callsTop);
}

// A return is a step at the line the call is on. The step after it is in
// the caller, without the frame and at the line it made the call from, which
// the recording leaves unsaid.
void trace_return(const std::int32_t* callsBase, const std::int32_t* callsTop, int topType, std::uint32_t topBits,
                  const std::string* topText) {
  if (!mTrace.started || !mRoom()) return;
  if (callsTop - callsBase == 1) mTrace.outermostReturned = true;
  std::string stack;
  bool moved = mPutStack(stack, callsBase, callsTop);
  mPutStep(moved ? STEP_stack | STEP_return : STEP_return, stack);
  mPutResult(topType, topBits, topText, callsTop);
  mTrace.calls.pop_back();
  const std::int32_t at = mTrace.lineBefore[static_cast<std::size_t>(callsTop[-1] - 1)];
  if (at >= 0) mMoveTo(at);
}

void trace_value(std::int32_t index) {
  if (!mTrace.started || mTrace.ended || index < 0 || static_cast<std::size_t>(index) >= gvProgram.size()) return;
  const statement& st = gvProgram[static_cast<std::size_t>(index)];
  if (!mComputesPart(st)) return;
  if (mTrace.partBytes >= kTraceStepBudget) {
    ++mTrace.partsOver;
    return;
  }
  if (mWiring.valueText != nullptr)
    mWiring.valueText(*st.operand1, mTrace.text);
  else
    mTrace.text.clear();
  std::string part;
  mPutNumber(part, static_cast<std::uint64_t>(index));
  std::string_view kept = std::string_view(mTrace.text).substr(0, kTracePartText);
  mPutText(part, kept);
  mPutNumber(part, mTrace.text.size() - kept.size());
  mTrace.partBytes += part.size();
  mTrace.parts.push_back(std::move(part));
}

void trace_setValueText(void (*valueText)(const sym& v, std::string& out)) { mWiring.valueText = valueText; }
void trace_setHandOver(void (*handOver)()) { mWiring.handOver = handOver; }

void trace_end() {
  if (mTrace.started && !mTrace.ended) mFinish(mTrace.outermostReturned ? TRACE_ended : TRACE_stopped, true);
  mEndAtExit();
}

}  // namespace tami

std::int32_t tami_trace_steps() { return tami::mTrace.steps; }
void tami_trace_end() { tami::mEndAtExit(); }
