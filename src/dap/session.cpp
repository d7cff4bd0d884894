// The requests of a debugging session. Every request is answered, a failed
// one with its reason; a message that is no request is dropped. The values
// shown are those of the viewed step: the live one, or an earlier one after a
// step back.
#include "dap/session.h"

#include <exception>
#include <filesystem>
#include <utility>
#include <vector>

#include <unistd.h>

#include "dap/relay.h"
#include "dap/run.h"
#include "diag/diag.h"

namespace tami::dap {

namespace {

using json = nlohmann::json;

// Variable references are plain numbers: 1 to 3 name the fixed scopes, and those from 100 up carry
// a frame. Frame 2's locals are 102. New fixed scopes have to stay below kFirstLocals, or they
// would be taken for a frame.
constexpr int kGlobals = 1;
constexpr int kRunInfo = 2;
constexpr int kThisLine = 3;
constexpr int kFirstLocals = 100;  // + the frame, innermost 0
constexpr const char* kEndOfInput = "^D";
constexpr long long kMaxFrames = 1000;  // a stackTrace answer's most

// A missing key and a value of the wrong type read the same, as an empty string, so handlers need
// no type checks of their own and a malformed request does not throw here.
std::string mText(const json& o, const char* key) {
  if (!o.is_object()) return {};
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// Only JSON integers count: 3 is read, while 3.0 or "3" gives the fallback.
long long mNumber(const json& o, const char* key, long long fallback) {
  if (!o.is_object()) return fallback;
  auto it = o.find(key);
  return it != o.end() && it->is_number_integer() ? it->get<long long>() : fallback;
}

// False unless the key holds a JSON true; the string "true" or the number 1 does not count.
bool mFlag(const json& o, const char* key) {
  if (!o.is_object()) return false;
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

// The result refers into rq, or to a static empty object when there are no usable arguments, so it
// can be kept as a reference for as long as rq lives.
const json& mArguments(const json& rq) {
  static const json none = json::object();
  auto it = rq.find("arguments");
  return it != rq.end() && it->is_object() ? *it : none;
}

// A file as the compile named it (relative to the folder the program runs
// in, which is the adapter's), as the client wants it: a whole path.
std::string mAbsolute(const std::string& file) {
  // The error_code overload does not throw; on failure the name goes out as the compile gave it.
  // Normalising works on the text alone: src/../a in /work becomes /work/a, with no links
  // followed.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(file, ec);
  return ec ? file : p.lexically_normal().string();
}

// A variablesReference of 0 tells the client that the value has no children to ask for, so each
// value is shown as one text.
json mVariableJson(const debug::Variable& v) {
  return {{"name", v.name}, {"value", v.text}, {"type", v.type}, {"variablesReference", 0}};
}

// Turns the engine's reason into the protocol's word for a stopped event; a reason without a case
// of its own is told as a step.
const char* mReasonName(debug::Reason r) {
  switch (r) {
    case debug::Reason::entry: return "entry";
    case debug::Reason::breakpoint: return "breakpoint";
    case debug::Reason::pause: return "pause";
    case debug::Reason::exception: return "exception";
    default: return "step";
  }
}

}  // namespace

Session::Session(Send send, Options options) : mSend(std::move(send)), mOptions(options) {}

// The run's hooks capture this session, so the run is told to stop and given up to two seconds
// before the members go.
Session::~Session() { finish(2000); }

// Also true when no launch ever made a run. A false result means that the run's thread was still
// going after ms.
bool Session::finish(int ms) {
  if (!mRun) return true;
  mRun->stop();
  return mRun->join(ms);
}

// Numbering and sending happen under one lock, so messages from the reading thread and the run's
// threads leave in the order of their seq. The lock is recursive because some callers hold it
// already, such as the stopped hook and mExceptionInfo. The replace handler puts a replacement
// character for bytes that are not valid UTF-8, as a program may print, where the default would
// throw.
void Session::mSendJson(json message) {
  std::lock_guard<std::recursive_mutex> hold(mSendLock);
  message["seq"] = mSeq++;
  mSend(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Ties the answer to its request by request_seq and command. An empty body is left out altogether,
// and message is used only for a failure.
void Session::mRespond(const json& rq, bool success, json body, const std::string& message) {
  json r = {{"type", "response"},
            {"request_seq", mNumber(rq, "seq", 0)},
            {"command", mText(rq, "command")},
            {"success", success}};
  if (!body.empty()) r["body"] = std::move(body);
  if (!success) r["message"] = message;
  mSendJson(std::move(r));
}

void Session::mEvent(const std::string& event, json body) {
  json e = {{"type", "event"}, {"event", event}};
  if (!body.empty()) e["body"] = std::move(body);
  mSendJson(std::move(e));
}

// Parsing with exceptions off marks bad JSON as discarded instead of throwing. The one response
// acted on is a failed runInTerminal, where the user is told to type input in the console; other
// responses fall out at the type check. An exception out of a handler becomes a failed answer, so
// one bad request does not end the session.
void Session::handle(const std::string& body) {
  json rq = json::parse(body, nullptr, false);
  if (rq.is_discarded() || !rq.is_object()) return;
  if (mText(rq, "type") == "response" && mText(rq, "command") == "runInTerminal" &&
      !(rq.contains("success") && rq["success"].is_boolean() && rq["success"].get<bool>()))
    return mEvent("output", {{"category", "console"},
                             {"output", "No terminal could be started: type the program's input here.\n"}});
  if (mText(rq, "type") != "request") return;
  try {
    mDispatch(rq);
  } catch (const std::exception& e) {
    mRespond(rq, false, json::object(), std::string("the request cannot be done: ") + e.what());
  }
}

// Each branch leaves it to its handler to answer. Requests with a fixed answer are answered here:
// there are no exception filters to set, and the program counts as a single thread with id 1, the
// id the stopped event also gives.
void Session::mDispatch(const json& rq) {
  const std::string command = mText(rq, "command");
  if (command == "initialize") return mInitialize(rq);
  if (command == "launch") return mLaunch(rq);
  if (command == "configurationDone") return mConfigurationDone(rq);
  if (command == "setBreakpoints") return mSetBreakpoints(rq);
  if (command == "setExceptionBreakpoints") return mRespond(rq, true, {{"breakpoints", json::array()}});
  if (command == "threads") return mRespond(rq, true, {{"threads", {{{"id", 1}, {"name", "main"}}}}});
  if (command == "stackTrace") return mStackTrace(rq);
  if (command == "scopes") return mScopes(rq);
  if (command == "variables") return mVariables(rq);
  if (command == "evaluate") return mEvaluate(rq);
  if (command == "setVariable") return mSetVariable(rq);
  if (command == "exceptionInfo") return mExceptionInfo(rq);
  if (command == "continue" || command == "next" || command == "stepIn" || command == "stepOut" ||
      command == "stepBack" || command == "reverseContinue")
    return mStep(rq, command);
  if (command == "pause") return mPause(rq);
  if (command == "disconnect") return mEnd(rq, true);
  if (command == "terminate") return mEnd(rq, false);
  mRespond(rq, false, json::object(), "tami's adapter does not know the request " + command);
}

// The capabilities promised here have to agree with what mDispatch and its handlers take. Whether
// the client can run a terminal is kept for the launch that follows.
void Session::mInitialize(const json& rq) {
  mClientHasTerminal = mFlag(mArguments(rq), "supportsRunInTerminalRequest");
  mRespond(rq, true,
           {{"supportsConfigurationDoneRequest", true},
            {"supportsConditionalBreakpoints", true},
            {"supportsHitConditionalBreakpoints", true},
            {"supportsLogPoints", true},
            {"supportsStepBack", true},
            {"supportsSetVariable", true},
            {"supportsTerminateRequest", true},
            {"supportsEvaluateForHovers", true},
            {"supportsExceptionInfoRequest", true},
            {"supportsDelayedStackTraceLoading", true},
            {"exceptionBreakpointFilters", json::array()}});
}

// Compiles the program and makes it ready, but does not start it: that waits for
// configurationDone, so that breakpoints can be placed first. One session takes one launch.
void Session::mLaunch(const json& rq) {
  const json& a = mArguments(rq);
  if (!mOptions.allowLaunch) return mRespond(rq, false, json::object(), "this adapter runs no program");
  if (mLaunched) return mRespond(rq, false, json::object(), "a program is launched already");
  Launch launch;
  launch.program = mText(a, "program");
  launch.cwd = mText(a, "cwd");
  launch.stopOnEntry = mFlag(a, "stopOnEntry");
  launch.noDebug = mFlag(a, "noDebug");
  long long history = mNumber(a, "historySteps", 100000);
  // Keeps the history between 1 and 10000000 steps before the cast to an unsigned type: 0 or -5
  // becomes 1, and 20000000 becomes 10000000.
  launch.historySteps = static_cast<std::size_t>(std::max<long long>(1, std::min<long long>(history, 10000000)));
  if (auto it = a.find("args"); it != a.end() && it->is_array())
    for (const json& w : *it)
      if (w.is_string()) launch.args.push_back(w.get<std::string>());
  if (launch.program.empty()) return mRespond(rq, false, json::object(), "launch needs a program");
  // Set only after the program check, so a launch that names no program can be sent again, while
  // one that fails to compile uses up the session's launch.
  mLaunched = true;
  RunHooks hooks;
  // Called during the compile for reports and later from the run's threads, so it touches no
  // session state beyond what mEvent guards. The source and line are added only when the report
  // names them.
  hooks.out = [this](const std::string& category, const std::string& text, const std::string& file, int line) {
    json body = {{"category", category}, {"output", text}};
    if (!file.empty()) body["source"] = {{"path", mAbsolute(file)}};
    if (line > 0) body["line"] = line;
    mEvent("output", std::move(body));
  };
  // Runs on the run's thread. The code and text are stored before the event is sent, under the
  // lock mExceptionInfo takes, so a client that asks as soon as it hears of the stop finds them in
  // place.
  hooks.stopped = [this](const debug::Stop& s) {
    json body = {{"reason", mReasonName(s.reason)}, {"threadId", 1}, {"allThreadsStopped", true}};
    if (!s.breakpoints.empty()) body["hitBreakpointIds"] = s.breakpoints;
    std::lock_guard<std::recursive_mutex> hold(mSendLock);  // the exception is read on the reading thread
    if (s.reason == debug::Reason::exception) {
      mExceptionCode = s.code;
      mExceptionText = s.text;
      body["description"] = s.text;
      body["text"] = s.text;
    } else if (!s.text.empty()) {
      body["description"] = s.text;
    }
    mEvent("stopped", std::move(body));
  };
  // The order matters to the client: the closing line of output comes first, then exited, and
  // terminated last.
  hooks.ended = [this](const std::string& how) {
    mEvent("output", {{"category", "console"}, {"output", how + "\n"}});
    mEvent("exited", {{"exitCode", 0}});
    mEvent("terminated");
  };
  mRun = std::make_unique<Run>(hooks);
  std::string why;
  // mRun stays set even when the compile fails, so mRunnable, not the pointer, tells
  // mConfigurationDone whether there is something to start.
  mRunnable = mRun->compile(launch, why);
  if (!mRunnable) {
    mRespond(rq, false, json::object(), why);
    mEvent("terminated");
    return;
  }
  mRespond(rq, true);
  mOfferTerminal(a, launch.cwd);
  // Sent last, since initialized invites the client to send its breakpoints and configurationDone,
  // and by now the run and its terminal offer are in place.
  mEvent("initialized");
}

// Where the launch asks for a terminal and the client can run one, the
// client runs the relay there (tami-dap --relay PATH).
void Session::mOfferTerminal(const json& arguments, const std::string& cwd) {
  const std::string console = mText(arguments, "console");
  if (!mClientHasTerminal || (console != "integratedTerminal" && console != "externalTerminal")) return;
  std::string self(4096, '\0');
  // readlink writes no terminating zero and returns the length, so self is cut to n bytes further
  // down. Without a path to this executable or an open socket, input falls back to the debug
  // console.
  ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  auto relay = std::make_unique<RelayPoint>();
  if (n <= 0 || !relay->open()) {
    mEvent("output",
           {{"category", "console"}, {"output", "No terminal can be joined: type the program's input here.\n"}});
    return;
  }
  self.resize(static_cast<std::size_t>(n));
  json args = {{"kind", console == "integratedTerminal" ? "integrated" : "external"},
               {"title", "Tamrel program"},
               {"cwd", cwd.empty() ? "." : cwd},
               {"args", {self, "--relay", relay->path()}}};
  // The relay point is already open when the client is asked, so the relay has a path to connect
  // to however soon it starts.
  mSendJson({{"type", "request"}, {"command", "runInTerminal"}, {"arguments", args}});
  mRun->relay(relay->fd());
  // The session keeps the relay point because the run goes on using its descriptor; as a local it
  // would be destroyed on return.
  mRelay = std::move(relay);
}

// Answers before starting, so the answer goes out ahead of any event from the run's thread. After
// a failed or absent launch the request still succeeds and nothing starts.
void Session::mConfigurationDone(const json& rq) {
  mRespond(rq, true);
  if (mRun && mRunnable) mRun->start();
}

void Session::mSetBreakpoints(const json& rq) {
  const json& a = mArguments(rq);
  std::string path = a.contains("source") ? mText(a["source"], "path") : std::string{};
  std::vector<debug::BreakpointRequest> wanted;
  if (auto it = a.find("breakpoints"); it != a.end() && it->is_array())
    for (const json& b : *it) {
      debug::BreakpointRequest w;
      w.line = static_cast<int>(mNumber(b, "line", 0));
      w.condition = mText(b, "condition");
      w.hitCondition = mText(b, "hitCondition");
      w.logMessage = mText(b, "logMessage");
      wanted.push_back(std::move(w));
    }
  json list = json::array();
  // With no engine to place them, each breakpoint is still answered, in the order asked, as
  // unverified with its reason.
  if (!mRun || !mRun->engine()) {
    for (const debug::BreakpointRequest& w : wanted)
      list.push_back({{"verified", false}, {"line", w.line}, {"message", "no program is launched for debugging"}});
    return mRespond(rq, true, {{"breakpoints", list}});
  }
  for (const debug::BreakpointPlaced& p : mRun->engine()->setBreakpoints(path, wanted)) {
    json b = {{"id", p.id}, {"verified", p.verified}, {"line", p.line}};
    if (!p.message.empty()) b["message"] = p.message;
    list.push_back(std::move(b));
  }
  mRespond(rq, true, {{"breakpoints", list}});
}

// On false the failure has already been answered, so the caller must return without answering
// again.
bool Session::mNeedStop(const json& rq) {
  if (mRun && mRun->engine() && mRun->engine()->isStopped()) return true;
  mRespond(rq, false, json::object(), "the run is not stopped");
  return false;
}

// Frame ids are the frame's depth plus 1, counted over the whole stack and not over this page.
// With startFrame 20, the third frame sent has k = 22 and id 23; mScopes turns that into locals
// reference 122, and mVariables takes 100 off to reach frame 22 again. The three must change
// together.
void Session::mStackTrace(const json& rq) {
  if (!mNeedStop(rq)) return;
  const json& a = mArguments(rq);
  auto start = static_cast<std::size_t>(std::max<long long>(0, mNumber(a, "startFrame", 0)));
  long long levels = mNumber(a, "levels", 0);
  // Without levels, a client still gets no more than a screen's worth at a time.
  auto count = static_cast<std::size_t>(levels > 0 ? std::min<long long>(levels, kMaxFrames) : kMaxFrames);
  // Filled in by frames() and sent as totalFrames, by which a client that got one page can tell
  // that more frames remain.
  std::size_t total = 0;
  std::vector<debug::Frame> frames = mRun->engine()->frames(start, count, total);
  json list = json::array();
  for (std::size_t j = 0; j < frames.size(); ++j) {
    const std::size_t k = start + j;
    const debug::Frame& f = frames[j];
    json frame = {{"id", static_cast<long long>(k) + 1},
                  {"name", f.routine},
                  {"line", f.line},
                  {"column", 1},
                  {"source", {{"name", f.file.substr(f.file.find_last_of('/') + 1)}, {"path", mAbsolute(f.file)}}}};
    if (!f.callerFile.empty()) frame["calledFrom"] = {{"path", mAbsolute(f.callerFile)}, {"line", f.callerLine}};
    list.push_back(std::move(frame));
  }
  mRespond(rq, true, {{"stackFrames", list}, {"totalFrames", total}});
}

// Only hands out references; no values are read until the client asks for a scope's variables. A
// missing or too small frameId means the innermost frame.
void Session::mScopes(const json& rq) {
  if (!mNeedStop(rq)) return;
  long long frame = mNumber(mArguments(rq), "frameId", 1) - 1;
  if (frame < 0) frame = 0;
  json scopes = json::array();
  scopes.push_back({{"name", "Locals"},
                    {"presentationHint", "locals"},
                    {"variablesReference", kFirstLocals + frame},
                    {"expensive", false}});
  scopes.push_back({{"name", "Globals"}, {"variablesReference", kGlobals}, {"expensive", false}});
  scopes.push_back({{"name", "Run"}, {"variablesReference", kRunInfo}, {"expensive", false}});
  scopes.push_back({{"name", "This line"}, {"variablesReference", kThisLine}, {"expensive", false}});
  mRespond(rq, true, {{"scopes", scopes}});
}

// Works back from the reference to what mScopes meant by it. A number that belongs to no scope,
// such as 50, is answered with an empty list rather than a failure.
void Session::mVariables(const json& rq) {
  if (!mNeedStop(rq)) return;
  long long ref = mNumber(mArguments(rq), "variablesReference", 0);
  debug::Engine& e = *mRun->engine();
  json list = json::array();
  if (ref == kGlobals) {
    for (const debug::Variable& v : e.globals()) list.push_back(mVariableJson(v));
  } else if (ref == kThisLine) {
    // The parts of the line just run: each named by its text, in the order computed.
    for (const debug::Variable& v : e.lineParts()) list.push_back(mVariableJson(v));
  } else if (ref == kRunInfo) {
    list.push_back({{"name", "output so far"}, {"value", e.outputSoFar()}, {"type", "str"}, {"variablesReference", 0}});
    list.push_back({{"name", "at the live point"},
                    {"value", e.atLivePoint() ? "yes" : "no (a step back)"},
                    {"variablesReference", 0}});
  } else if (ref >= kFirstLocals) {
    for (const debug::Variable& v : e.locals(static_cast<std::size_t>(ref - kFirstLocals)))
      list.push_back(mVariableJson(v));
  }
  mRespond(rq, true, {{"variables", list}});
}

// Serves two uses: while the program runs, console text is its input; while it is stopped, the
// text is looked up or computed in a frame. A hover or watch during the run is refused instead of
// being typed into the program.
void Session::mEvaluate(const json& rq) {
  const json& a = mArguments(rq);
  const std::string text = mText(a, "expression");
  const std::string context = mText(a, "context");
  const bool stopped = mRun && mRun->engine() && mRun->engine()->isStopped();
  // While the program runs (and so may wait on _prim_cin), a line typed in
  // the console is its input.
  if (mRun && mRun->running() && !stopped && (context == "repl" || context.empty())) {
    std::string why;
    // Only a text that is exactly ^D closes the input; any other text goes to type(), whose reason
    // is passed on if it refuses the line.
    if (text == kEndOfInput) {
      mRun->endInput();
    } else if (!mRun->type(text, why)) {
      return mRespond(rq, false, json::object(), why);
    }
    return mRespond(rq, true, {{"result", ""}, {"variablesReference", 0}});
  }
  if (!stopped) return mRespond(rq, false, json::object(), "the run is not stopped");
  long long frame = std::max<long long>(0, mNumber(a, "frameId", 1) - 1);
  // A name as the frame sees it; anything else as an expression over those names.
  debug::Variable v;
  std::string why;
  // The plain lookup is tried first, and evaluate() runs only when it finds nothing; a failure is
  // then reported with evaluate()'s reason.
  if (!mRun->engine()->lookup(static_cast<std::size_t>(frame), text, v) &&
      !mRun->engine()->evaluate(static_cast<std::size_t>(frame), text, v, why))
    return mRespond(rq, false, json::object(), why);
  mRespond(rq, true, {{"result", v.text}, {"type", v.type}, {"variablesReference", 0}});
}

// Takes references to globals and to locals. Reference 102 means frame 2, globals go with frame 0,
// and the Run and This line scopes are refused. The answer shows the value as the engine gives it
// back in now, not the text the client sent.
void Session::mSetVariable(const json& rq) {
  if (!mNeedStop(rq)) return;
  const json& a = mArguments(rq);
  long long ref = mNumber(a, "variablesReference", 0);
  std::size_t frame = ref >= kFirstLocals ? static_cast<std::size_t>(ref - kFirstLocals) : 0;
  if (ref != kGlobals && ref < kFirstLocals) return mRespond(rq, false, json::object(), "this value cannot be set");
  std::string error;
  debug::Variable now;
  if (!mRun->engine()->setVariable(frame, mText(a, "name"), mText(a, "value"), error, now))
    return mRespond(rq, false, json::object(), error);
  mRespond(rq, true, {{"value", now.text}, {"type", now.type}, {"variablesReference", 0}});
}

// Holds the send lock while reading, as the stopped hook writes these texts from the run's thread.
// The catalogue's meaning and mend follow the report's own text, each after an empty line; a code
// without an entry gives the report's text alone.
void Session::mExceptionInfo(const json& rq) {
  std::lock_guard<std::recursive_mutex> hold(mSendLock);
  if (mExceptionCode.empty()) return mRespond(rq, false, json::object(), "the run stopped at no report");
  std::string details = mExceptionText;
  if (const diag::Entry* e = diag::entryOf(mExceptionCode)) {
    details += "\n\n" + e->meaning;
    if (!e->mend.empty()) details += "\n\n" + e->mend;
  }
  mRespond(rq, true,
           {{"exceptionId", mExceptionCode},
            {"description", mExceptionText},
            {"breakMode", "always"},
            {"details", {{"message", details}, {"typeName", mExceptionCode}}}});
}

// The answer is sent before the engine moves, because the run may stop again at once and its
// stopped event should not overtake the answer. The note on what a step back leaves undone is
// given once a session.
void Session::mStep(const json& rq, const std::string& command) {
  if (!mNeedStop(rq)) return;
  debug::Engine& e = *mRun->engine();
  if (command == "continue")
    mRespond(rq, true, {{"allThreadsContinued", true}});
  else
    mRespond(rq, true);
  if ((command == "stepBack" || command == "reverseContinue") && !mSaidBack) {
    mSaidBack = true;
    mEvent("output", {{"category", "console"},
                      {"output",
                       "A step back shows the values, calls and output of an earlier line; "
                       "files written and input read are not undone.\n"}});
  }
  if (command == "stepBack") return static_cast<void>(e.stepBack());
  if (command == "reverseContinue") return static_cast<void>(e.reverseContinue());
  // Both backward commands have returned by now, so the final run case stands for continue alone.
  debug::Command c = command == "next"      ? debug::Command::next
                     : command == "stepIn"  ? debug::Command::stepIn
                     : command == "stepOut" ? debug::Command::stepOut
                                            : debug::Command::run;
  e.resume(c);
}

// A run waiting for input stops once it has its line.
void Session::mPause(const json& rq) {
  debug::Engine* e = mRun ? mRun->engine() : nullptr;
  if (e == nullptr || !mRun->running()) return mRespond(rq, false, json::object(), "no run to pause");
  e->pause();
  mRespond(rq, true);
  // A program blocked on reading cannot reach its next line to pause, so the user is told how to
  // let it go on. If it has already stopped, the hint is left out.
  if (e->onInputLine() && !e->isStopped())
    mEvent("output", {{"category", "console"},
                      {"output", std::string("The program may be waiting for input: type a line here (") + kEndOfInput +
                                     " ends its input); it pauses after reading it.\n"}});
}

void Session::mEnd(const json& rq, bool disconnect) {
  // Read before stop() and join(), after which running() may already be false. A run that was
  // going reports its end through the ended hook; for one never started or already over, terminate
  // sends terminated here.
  bool ran = mRun && mRun->running();
  if (mRun) mRun->stop();
  // Waits two seconds at most, so the client gets its answer even when the run's thread is slow to
  // end.
  if (mRun) mRun->join(2000);
  mRespond(rq, true);
  if (!ran && mRun && !disconnect) mEvent("terminated");
  // Set after the answer is sent, since ended() tells the adapter to finish; terminate leaves the
  // session open for a later disconnect.
  if (disconnect) mEnded = true;
}

}  // namespace tami::dap
