// The execution loop. The store never changes once it is in read mode, so the
// run decodes it once (decode.cpp) and then only follows the decoded
// entries, each of which names the entry to run next. An instruction without
// a specialised handler goes to its family's mRun handler through the
// dispatch below, with mSM, mTAC and gxCurr set as a fetch would set them.
// A run ends only at a stop or at a fatal report.
#include "interp/re.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>

#include "core/rng.h"
#include "icode/icm.h"
#include "icode/statement.h"
#include "interp/interp_internal.h"
#include "report/err.h"
#include "report/global.h"
#include "report/messages.h"

namespace tami {

RunState mRun;

#ifdef TAMI_TRACE
RecordState mRecord;

void re_setRecorder(const ReRecorder* recorder) { mRecord.recorder = recorder; }

void mRecordReturn() {
  if (mRecord.recorder == nullptr) return;
  const rstack& results = mRun.mReturnStack;
  const CallStack& calls = mRun.mCallStack;
  const int type = rstack_peektype(results);
  const std::uint32_t bits = type == 0 ? 0u : results.top[-1].bits;
  const std::string* text = type == T_str && !results.texts.empty() ? &results.texts.back() : nullptr;
  mRecord.recorder->ret(calls.base.get(), calls.top, type, bits, text);
}
#endif

// Running off the end of the store: the program lacks its stop.
[[noreturn]] void mEndOfStore() {
  mSyncPosition();
  err(ERR_located, msg::R06, nullptr);
  errm(msg::R06_cont, nullptr);
  erre_fatal();
}

void mGrowCalls(CallStack& s) {
  std::ptrdiff_t count = s.top - s.base.get();
  if (count >= kMaxActiveCalls) mRunFatal(msg::R11);
  std::ptrdiff_t capacity = s.limit - s.base.get();
  std::ptrdiff_t wanted = std::min<std::ptrdiff_t>(kMaxActiveCalls, std::max<std::ptrdiff_t>(256, capacity * 2));
  rstack_growArray(s.base, static_cast<std::size_t>(wanted));
  s.top = s.base.get() + count;
  s.limit = s.base.get() + wanted;
}

void mRunNop() {}

// Any other opcode (a damaged store): R01. stop never gets here: the loop
// ends before dispatching it.
void mRunUnknown() {
  const char* name = (mRun.mTAC >= 0 && mRun.mTAC < OP_COUNT) ? gvsTACStrings[mRun.mTAC] : nullptr;
  err_fatal(msg::R01, name);
}

void mRunStatement() {
  switch (mRun.mTAC) {
#define TAMI_FAMILY_CASE(opcode, handler) \
  case opcode: return handler();
    TAMI_FAMILY_HANDLERS(TAMI_FAMILY_CASE)
#undef TAMI_FAMILY_CASE
    default: return mRunUnknown();
  }
}

void re_init() {
  re_deinit();
  mIoReset();
  // A report, and the process's end, hand what the run's writes gathered to
  // the streams first, so that it stands before them as the program wrote it.
  err_setHandOver({&re_handOverConsole, &re_handOverOutputs});
  rng_seed(static_cast<std::uint32_t>(std::time(nullptr)));
}

void mRunStore(int start, bool familyOnly) {
  // The first fetch decides as the store's own would: I02 for a store still
  // being written, R06 for nothing to run, both before the line is reset.
  if (!icm_isReadMode()) icm_getnext();
  if (start >= gxLast) mEndOfStore();
  // Until the first line instruction, reports keep the compiler's file name.
  gnCurrentLine = 0;
  mRunDecoded(start, familyOnly);
  re_handOverOutputs();  // a run's writes are with their streams when it ends
}

void re_run() { mRunStore(gxCurr, mRecordsValues()); }

namespace {

// What running an instruction outside the run's loop changes of the run.
class RunPlaceKept {
 public:
  RunPlaceKept() : mSM(mRun.mSM), mTAC(mRun.mTAC), mPlace(mControl) {}
  ~RunPlaceKept() {
    mRun.mSM = mSM;
    mRun.mTAC = mTAC;
    mControl = mPlace;
  }
  RunPlaceKept(const RunPlaceKept&) = delete;
  RunPlaceKept& operator=(const RunPlaceKept&) = delete;

 private:
  statement* mSM;
  int mTAC;
  ControlState mPlace;
};

}  // namespace

void re_runScratch(std::vector<statement>& code) {
  RunPlaceKept kept;
  for (statement& st : code) {
    mRun.mSM = &st;
    mRun.mTAC = st.opcode;
    mRunStatement();
  }
}

const rstack& re_localStack() { return mRun.mLocalStack; }

void re_deinit() {
  mRun = {};
  mControlReset();
  mDecodeReset();
  mIoReset();
}

}  // namespace tami
