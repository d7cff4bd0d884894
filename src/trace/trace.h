#pragma once
// The recording of a run for the page's step-through view: one step per line
// record the interpreter enters, per jump that lands inside a line's code (a
// loop's test, on every pass after the first) and per return, each with its
// file and line, the calls that are active, and the variables that changed
// since they were last seen; a return also with the value it gives back. It is
// compiled only into the build that defines TAMI_TRACE, whose driver
// registers trace_line, trace_landing, trace_return and trace_value with the interpreter
// as its recorder (re_setRecorder); the recording and the interpreter know
// nothing of each other. Elsewhere the interpreter's hooks are nothing, and
// the console's interpreter is the same code as without them.
//
// The recording goes to kTracePath when the run ends; what the run printed,
// read and wrote is tagged by its reader with trace_steps() at the moment it
// happens (the page's worker does this around the module).
#include <cstddef>
#include <cstdint>
#include <string>

namespace tami {

struct statement;
struct sym;

// A run longer than this stops there, as the page's Stop would stop it, and
// the last step says so.
inline constexpr std::int32_t kTraceStepCap = 200000;
// The recording's own limit, far above the step cap's typical need: a program
// whose texts grow on every step stops here instead of filling the page.
inline constexpr std::size_t kTraceMaxBytes = std::size_t{64} << 20;
// A value text longer than this is kept as its first kTraceMaxText bytes and
// the count of the rest.
inline constexpr std::size_t kTraceMaxText = 4096;
inline constexpr const char* kTracePath = "/tmp/tami.trace";
// A step's bytes, its values and the parts of the line run before it
// together: the parts take what the step's own record leaves of this, in the
// order computed, and those beyond it are counted only. A part's text is cut
// at kTracePartText bytes, as a value's at kTraceMaxText.
inline constexpr std::size_t kTraceStepBudget = 256;
inline constexpr std::size_t kTracePartText = 64;

// Why the last step is the last: main returned (or a report ended the run),
// the step cap, the recording's limit, or a stop while calls were active.
enum TraceEnd : int { TRACE_ended = 0, TRACE_stepCap = 1, TRACE_full = 2, TRACE_stopped = 3 };

// Reads the program's routines and variables; the first trace_line calls it.
void trace_start();
// One line record entered; calls from the interpreter's call stack, oldest
// first (return positions).
void trace_line(const statement* line, const std::int32_t* callsBase, const std::int32_t* callsTop);
// A jump is about to land at store index target. Where that is no line
// record, the line whose code it lands in is run again from there: a step.
void trace_landing(std::int32_t target, const std::int32_t* callsBase, const std::int32_t* callsTop);
// The newest call is about to return; the return stack's top (its type, 0
// for none, its 32 value bits and a str's text) is the value a routine with
// a result gives back.
void trace_return(const std::int32_t* callsBase, const std::int32_t* callsTop, int topType, std::uint32_t topBits,
                  const std::string* topText);
// The instruction at store index has run: when it computed a part of its
// line (an operator, a negation, a conversion, a call's result, into a
// temporary), its value goes with the next step.
void trace_value(std::int32_t index);
// The text of a value as _prim_cout writes it, which the recording shows:
// the driver passes the interpreter's (re_coutText), which the recording
// does not reach itself.
void trace_setValueText(void (*valueText)(const sym& v, std::string& out));
// What the run's writes gathered in front of their streams, handed over
// before the recording flushes them: the driver passes the interpreter's
// (re_handOverOutputs).
void trace_setHandOver(void (*handOver)());
// The run came to its stop: the last step, with no calls and the values as
// the run left them; writes the recording. A run that ends otherwise (a
// report, out of memory, the step cap) ends its recording at the exit.
void trace_end();

}  // namespace tami

// For the embedding page, which tags output with the step it belongs to and
// ends the recording when it ends a run itself (an output limit).
extern "C" std::int32_t tami_trace_steps();
extern "C" void tami_trace_end();

#ifdef TAMI_TRACE
#define TAMI_TRACE_END() ::tami::trace_end()
#else
#define TAMI_TRACE_END() static_cast<void>(0)
#endif
