// The way into translated code and out of it: the tier as the interpreter
// sees it (ReTier), the translation sealed into executable memory, the call
// of its entry stub, and the exception relay. No exception may unwind
// through translated code, which has no unwind tables: the interpreter's
// boundary calls hand theirs to the tier's caught (mKeepCaught), the code
// returns null to the tier's run (mTranslateAndRun), which throws it again.
#include "native/nt.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <new>

#include "native/translator.h"

#ifdef TAMI_NATIVE_TIER
#include "native/xmem.h"
#include "report/fuzzhook.h"
#endif

namespace tami {

namespace {
bool mEnabled = true;
NativeStats mStats;
}  // namespace

void nt_setEnabled(bool on) { mEnabled = on; }
NativeStats nt_stats() { return mStats; }

#ifndef TAMI_NATIVE_TIER
const ReTier* nt_tier() { return nullptr; }
#else

namespace {

struct NativeState {
  ExecMemory memory;
  std::size_t tableOffset = 0;
  // The exception a boundary call caught, for mTranslateAndRun to throw again.
  std::exception_ptr pending;
};
NativeState mNat;

using EntryFunction = const rinst* (*)(const void* start);

// The translation sealed: its code, then the table of the entries' addresses
// after it.
bool mSeal(const Translator& t) {
  const X64Asm& a = t.assembler();
  const int entries = t.entries().count;
  std::size_t tableBytes = static_cast<std::size_t>(entries) * sizeof(void*);
  if (!mNat.memory.map(a.size() + tableBytes)) return false;
  std::uint8_t* base = mNat.memory.data();
  std::memcpy(base, a.code().data(), a.size());
  for (int k = 0; k < entries; ++k) {
    std::uint8_t* target = base + t.offsetOf(k);
    std::memcpy(base + a.size() + static_cast<std::size_t>(k) * sizeof(void*), &target, sizeof target);
  }
  mNat.tableOffset = a.size();
  return mNat.memory.seal();
}

// Calling into the translated code is calling through a pointer to a
// function the compiler never saw; clang's check of a callee's type cannot
// know it.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
const rinst*
mEnter(const void* start) {
  auto function = reinterpret_cast<EntryFunction>(mNat.memory.data());
  return function(start);
}

// While the tier translates, a failed allocation throws instead of reaching
// the driver's new handler, which would end the run: the program can still
// run without the translation, in the interpreter, as where executable
// memory is refused.
class NewHandlerOff {
 public:
  NewHandlerOff() : mKept(std::set_new_handler(nullptr)) {}
  ~NewHandlerOff() { std::set_new_handler(mKept); }
  NewHandlerOff(const NewHandlerOff&) = delete;
  NewHandlerOff& operator=(const NewHandlerOff&) = delete;

 private:
  std::new_handler mKept;
};

// The translation sealed, its figures kept; false, with everything it made
// given back, where it does not apply or memory runs out.
bool mTranslate(int start) {
  NewHandlerOff off;
  try {
    Translator t(start, nt_entriesCallingOut(start));
    if (!t.translate() || !mSeal(t)) return false;
    mStats.entries = static_cast<std::size_t>(t.entries().count);
    mStats.codeBytes = t.assembler().size();
    mStats.boundaryEntries = t.boundaryEntries();
    mStats.overflowChecksDropped = t.overflowChecksDropped();
    mStats.savesLeftOut = t.savesLeftOut();
  } catch (const std::bad_alloc&) {
    mNat.memory.release();
    mStats = {};
    return false;
  }
  return true;
}

bool mTranslateAndRun(int start) {
  if (!mEnabled) return false;
  auto began = std::chrono::steady_clock::now();
  mStats = {};
  if (!mTranslate(start)) return false;
  mStats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const void* startCode = nullptr;
  std::memcpy(&startCode, mNat.memory.data() + mNat.tableOffset + static_cast<std::size_t>(start) * sizeof(void*),
              sizeof startCode);
  const rinst* stop = mEnter(startCode);
  if (stop == nullptr) {
    std::exception_ptr pending = mNat.pending;
    mNat.pending = nullptr;
    std::rethrow_exception(pending);
  }
  re_stopAt(stop);
  return true;
}

void mKeepCaught() { mNat.pending = std::current_exception(); }
void mGiveBack() { mNat.memory.release(); }

const ReTier kTier{&mTranslateAndRun, &mKeepCaught, &mGiveBack};

}  // namespace

#ifdef TAMI_FUZZ
const rinst* nt_fuzzEnd(const rinst*) {
  try {
    fuzz_end();
  } catch (...) {
    mKeepCaught();
  }
  return nullptr;
}
#endif

const ReTier* nt_tier() { return &kTier; }

#endif

}  // namespace tami
