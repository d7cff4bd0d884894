#pragma once
// The interpreter: runs the instruction store from index 0 to a stop.
#include <cstdint>
#include <string>
#include <vector>

namespace tami {

struct sym;
struct rstack;
struct statement;
struct ReTier;

inline constexpr long kMaxActiveCalls = 50000000;

// The tier that runs the decoded form in place of the run loop (tier.h),
// chosen by the driver, kept from run to run; null (the default): the run
// loop alone.
void re_setTier(const ReTier* tier);

// A recorder of the run's steps (the page's step-through view), which the
// driver of the recording build (TAMI_TRACE, the only build that has
// re_setRecorder) registers, kept from run to run. The interpreter calls line at each line record
// it enters, landing before each jump lands at store index target, and ret
// before each return ends its call, with the return stack's top (its type,
// 0 when it is empty, its 32 value bits and a str's text) and the call
// stack as it stands: return positions, oldest first. A recorder with a
// value hook is called after each instruction that ran, with its store
// index, and the run takes the family handlers one instruction at a time
// (no fused or specialised entry) so that none is left out; null for none.
struct ReRecorder {
  void (*line)(const statement* line, const std::int32_t* callsBase, const std::int32_t* callsTop);
  void (*landing)(std::int32_t target, const std::int32_t* callsBase, const std::int32_t* callsTop);
  void (*ret)(const std::int32_t* callsBase, const std::int32_t* callsTop, int topType, std::uint32_t topBits,
              const std::string* topText);
  void (*value)(std::int32_t index);
};
void re_setRecorder(const ReRecorder* recorder);

void re_init();
void re_run();  // returns only at a stop; every run-time error is fatal
void re_deinit();
// The interrupt watcher's delivery: flushes standard output and the
// program's open files, from another thread while the run goes on. What the
// run writes after it waits for good, as the process is about to end.
void re_flushOutputs();
// Hands what a run's writes gathered (core/gather.h) to standard output, and
// to the open files too: before anything else writes to standard output or
// the streams are flushed, and when a run ends.
void re_handOverConsole();
void re_handOverOutputs();

// The text _prim_cout writes for v (an int in decimal, a rat with its six
// decimals, a str as it is), over out; other types give the empty text.
void re_coutText(const sym& v, std::string& out);

// Runs code that only computes (an expression compiled on its own beside the
// program, compiler/scratch.h: operators, negations, conversions into its own
// temporaries), one instruction after the other through the family handlers
// that run the program's, so that every rule is theirs. The instruction the
// run is at and the report position are put back afterwards, also when a
// report ends it (a sink's err_unwind, which goes on to the caller): a run
// stopped at a line goes on as it was.
void re_runScratch(std::vector<statement>& code);

// The local stack, where callers' locals wait for their calls to return (a
// debugger reads outer calls' values there).
const rstack& re_localStack();

}  // namespace tami
