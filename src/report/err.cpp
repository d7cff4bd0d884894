// Every report goes through here, so the layout exists once. stderr is
// unbuffered; stdout and the program's files are flushed by std::exit, after
// what the run's writes gathered is handed to them (the hand-over the
// interpreter registers).
#include "report/err.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "report/fuzzhook.h"
#include "report/global.h"

namespace tami {

int gnErrors = 0;

namespace {
err_sink* mSink = nullptr;
ErrHandOver mHandOver;

void mHandOverConsole() {
  if (mHandOver.console) mHandOver.console();
}

// One write per line: stderr is unbuffered.
void mWriteLine(std::string line) {
  mHandOverConsole();
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string err_detailed(const char* message, const char* detail) {
  std::string text = message ? message : "";
  if (detail) text += std::string(": ") + detail;
  return text;
}

void err_setHandOver(const ErrHandOver& handOver) { mHandOver = handOver; }

std::string err_line(bool located, const std::string& file, int line, const char* message, const char* detail) {
  std::string out = "** Error ";
  if (located) out += "(" + file + ":" + std::to_string(line) + ") ";
  return out + err_detailed(message, detail);
}

std::string err_continuedLine(const char* message, const char* detail) {
  return "** (continued...) " + err_detailed(message, detail);
}

err_sink* err_setSink(err_sink* sink) { return std::exchange(mSink, sink); }
bool err_capturing() { return mSink != nullptr; }
void err_particular(const std::string& text) {
  if (mSink) mSink->particular(text);
}

void err_mend(const std::string& text) {
  if (mSink) mSink->mend(text);
}
std::size_t err_mark() { return mSink ? mSink->mark() : 0; }
void err_placeAt(std::size_t mark) {
  if (mSink) mSink->placeAt(mark);
}
void err_part(int index, std::size_t mark) {
  if (mSink) mSink->part(index, mark);
}
void err_amend(const std::string& particular, const std::string& mend) {
  if (mSink) mSink->amend(particular, mend);
}

void err(int located, const char* message, const char* detail) {
  ++gnErrors;
  if (mSink) return mSink->report(located, message, detail);
  mWriteLine(err_line(located == ERR_located && !gbFast, gsCurrentFilename, gnCurrentLine, message, detail));
}

void errm(const char* message, const char* detail) {
  if (mSink) return mSink->continued(message, detail);
  mWriteLine(err_continuedLine(message, detail));
}

void erre(int effect) {
  if (effect == EFFECT_none || effect == EFFECT_recoverable) return;
  if (effect == EFFECT_fatal) erre_fatal();
  mHandOverConsole();
  std::fprintf(stderr, "** Invalid Error Effect: %d\n", effect);
}

[[noreturn]] void err_endProcess() {
  if (mSink) throw err_unwind{};  // the one unwinding end outside the fuzz build
  if (mHandOver.outputs) mHandOver.outputs();
  std::fflush(nullptr);
#ifdef TAMI_FUZZ
  fuzz_end();  // ends this input's run, not the fuzzer
#else
  std::exit(0);
#endif
}

[[noreturn]] void erre_fatal() {
  if (mSink) {
    mSink->fatal();
    throw err_unwind{};
  }
  mWriteLine(kErrFatalLine);
  err_endProcess();
}

void erre_fatalLater() {
  if (!mSink) erre_fatal();
  mSink->fatal();
}

void verbose(int withLine, const char* a, const char* b, const char* c, const char* d) {
  if (!gbVerbose) return;
  mHandOverConsole();
  std::fputs("<<", stderr);
  if (withLine) std::fprintf(stderr, "#%d:", gnCurrentLine);
  if (a && *a) std::fputs(a, stderr);
  for (const char* t : {b, c, d})
    if (t && *t) std::fprintf(stderr, ":%s", t);
  std::fputs(">>\n", stderr);
}

void k_error(short code, const char* place) {
  if (mSink) {  // the text library's notes are no reports; its terminal end unwinds
    if (code == 0) throw err_unwind{};
    return;
  }
  mHandOverConsole();  // its notes go to standard output after what the run wrote
  if (code == 0) {
    std::fprintf(stdout, "K_ERROR: TERMINAL ERROR IN: %s\n", place);
    err_endProcess();
  }
  if (code == 1)
    std::fprintf(stdout, "K_ERROR: RECOVERABLE ERROR IN: %s\n", place);
  else
    std::fprintf(stdout, "K_ERROR: ERROR #%d IN: %s\n", code, place);
}

void err_counted(const char* message, const char* detail) { err(ERR_located, message, detail); }
void err_counted(const char* message, const std::string& detail) { err(ERR_located, message, detail.c_str()); }

[[noreturn]] void err_fatal(const char* message, const char* detail) {
  err(ERR_located, message, detail);
  erre_fatal();
}
[[noreturn]] void err_fatal(const char* message, const std::string& detail) { err_fatal(message, detail.c_str()); }

[[noreturn]] void err_fatal_unlocated(const char* message, const char* detail) {
  err(ERR_unlocated, message, detail);
  erre_fatal();
}

}  // namespace tami
