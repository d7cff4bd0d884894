#pragma once
// Diagnostics: the one layout of every report, the error counter and the
// fatal end. A report is err, then optionally errm, then erre.
#include <cstddef>
#include <string>

namespace tami {

extern int gnErrors;

// Where a report stands: behind the source position (in fast mode there is
// none), or never (the command line, the files).
enum ErrLocation : int { ERR_unlocated = 0, ERR_located = 1 };
// What erre does at the end of a report; any other value is itself reported.
enum ErrEffect : int { EFFECT_none = 0, EFFECT_recoverable = 1, EFFECT_fatal = 2 };

// The one layout of a report's lines, without the line end: err, errm and the
// fatal end write them on standard error, and the editors show them as the
// console's text of a report. A located line names the file and line (which
// fast mode leaves out: the caller passes located false there).
std::string err_line(bool located, const std::string& file, int line, const char* message, const char* detail);
std::string err_continuedLine(const char* message, const char* detail);
// A report's message and its detail as every line shows them: "message: detail".
std::string err_detailed(const char* message, const char* detail);
inline constexpr const char* kErrFatalLine = "** Fatal Error: Terminating program...";

// What must reach the streams before a report's line or the process's end:
// the run's gathered writes, handed to standard output (console) and to every
// open stream (outputs). The interpreter registers its own (re_init); none
// before that, when nothing is gathered.
struct ErrHandOver {
  void (*console)() = nullptr;
  void (*outputs)() = nullptr;
};
void err_setHandOver(const ErrHandOver& handOver);

// Writes one error line on stderr and counts it. located is an ErrLocation;
// detail may be null.
void err(int located, const char* message, const char* detail);
// Writes one continuation line; not counted.
void errm(const char* message, const char* detail);
// EFFECT_none, EFFECT_recoverable: nothing; EFFECT_fatal: the fatal end (does
// not return); any other value: "Invalid Error Effect".
void erre(int effect);
// The one end of the process outside main's return: flushes every stream and
// exits with status 0 (in the fuzz build, ends the current input's run instead).
[[noreturn]] void err_endProcess();
// Writes the fatal line, then err_endProcess.
[[noreturn]] void erre_fatal();
void verbose(int withLine, const char* a, const char* b, const char* c, const char* d);
// The text library's reporter, on stdout; code 0 ends the process.
void k_error(short code, const char* place);

// Shorthands for the common located reports.
void err_counted(const char* message, const char* detail = nullptr);
void err_counted(const char* message, const std::string& detail);
[[noreturn]] void err_fatal(const char* message, const char* detail = nullptr);
[[noreturn]] void err_fatal(const char* message, const std::string& detail);
// A fatal report without the source position: the command line, the files.
[[noreturn]] void err_fatal_unlocated(const char* message, const char* detail);

// A compile inside a longer-lived caller (the diagnostics module) takes the
// reports through a sink instead of standard error, and there the fatal end
// throws err_unwind to that caller's entry instead of ending the process.
struct err_unwind {};
class err_sink {
 public:
  virtual ~err_sink() = default;
  virtual void report(int located, const char* message, const char* detail) = 0;
  virtual void continued(const char* message, const char* detail) = 0;
  virtual void fatal() = 0;
  // A fact for learners about the report that follows (see err_particular).
  virtual void particular(const std::string& text) = 0;
  // The mend of the report that follows, in place of its entry's.
  virtual void mend(const std::string& text) = 0;
  // A fact or the mend of the fatal report just made (see erre_fatalLater).
  virtual void amend(const std::string& particular, const std::string& mend) = 0;
  // A place in what the sink has seen (the tokens so far), and the next
  // report placed on the token that was the last one seen there.
  virtual std::size_t mark() = 0;
  virtual void placeAt(std::size_t mark) = 0;
  // The store's instruction at index computes the expression whose first
  // token was current at mark and whose last is the last one seen before the
  // current token: one part of its line. A sink that keeps no tokens takes none.
  virtual void part(int index, std::size_t mark) {
    static_cast<void>(index);
    static_cast<void>(mark);
  }
};
// Null restores standard error. Returns the sink it replaces.
err_sink* err_setSink(err_sink* sink);
bool err_capturing();
// Hands a sink a particular or the mend of the next report; nothing without
// one. Callers test err_capturing first where the text costs something to make.
void err_particular(const std::string& text);
void err_mend(const std::string& text);
// 0 without a sink.
std::size_t err_mark();
void err_placeAt(std::size_t mark);
// Hands a sink the part computed by the instruction at index (see
// err_sink::part); nothing without one, so the console's store is unchanged.
void err_part(int index, std::size_t mark);
// The fatal end in two steps, for a sink only: the report just made is marked
// fatal (the sink shows nothing after it) and the caller reads on to the end
// of what it was reading, adds what it learnt with err_amend, then calls
// erre_fatal. Without a sink it is erre_fatal.
void erre_fatalLater();
void err_amend(const std::string& particular, const std::string& mend);

}  // namespace tami
