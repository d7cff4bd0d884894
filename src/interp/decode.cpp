// The decoder: the code of each instruction by opcode and operand types, then
// the fusions of kFusions, from the last entry to the first, so that each
// entry fuses with the final form of the next one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#ifdef TAMI_CODE_COUNTS
#include <unistd.h>

#include <filesystem>
#include <fstream>
#endif

#include "core/routine.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/statement.h"
#include "interp/decoded.h"
#include "interp/interp_internal.h"
#include "interp/rules.h"
#include "report/global.h"

namespace tami {

DecodedState mDec;

namespace {

// ---- code numbers ----

// Where re_codeOf finds a code: one slot per family and variant, then one per
// binary opcode, variant and follow.
constexpr int kVariants = 16;
static_assert(TEXT_WORKS <= kVariants && mTypeBits({true, true, true}) < kVariants);
constexpr int kPlainSlots = FAM_COUNT * kVariants;
constexpr int kSlots = kPlainSlots + kBinaryOps * kVariants * FOLLOW_COUNT;
constexpr int mSlotOf(Family family, int variant, int opcode, int follow) {
  if (variant < 0 || variant >= kVariants) return -1;
  if (family != FAM_binary) return family * kVariants + variant;
  int index = mBinaryIndex(opcode);
  if (index < 0 || follow < 0 || follow >= FOLLOW_COUNT) return -1;
  return kPlainSlots + (index * kVariants + variant) * FOLLOW_COUNT + follow;
}
constexpr std::array<std::uint16_t, kSlots> kCodeAt = [] {
  std::array<std::uint16_t, kSlots> at{};
  for (auto& code : at) code = K_generic;
  for (int code = 0; code < K_COUNT; ++code) {
    const CodeInfo& info = kCodes[code];
    at[static_cast<std::size_t>(mSlotOf(info.family, info.variant, info.opcode, info.follow))] =
        static_cast<std::uint16_t>(code);
  }
  return at;
}();

// Every code has a slot of its own.
constexpr bool mSlotsAreDistinct() {
  for (int code = 0; code < K_COUNT; ++code) {
    const CodeInfo& info = kCodes[code];
    if (kCodeAt[static_cast<std::size_t>(mSlotOf(info.family, info.variant, info.opcode, info.follow))] != code)
      return false;
  }
  return true;
}
static_assert(mSlotsAreDistinct());

// ---- one instruction ----

bool mIsIntOrRat(const sym* s) { return s != nullptr && (s->type == T_int || s->type == T_rat); }
bool mHolds32Bits(const sym* s) { return s != nullptr && (s->type == T_int || s->type == T_label || s->type == T_rat); }
bool mIsRat(const sym* s) { return s->type == T_rat; }

// A transfer target decoded once: the label's index checked as icm_goto
// checks it, or null to leave the transfer to the generic handler.
const rinst* mTargetOf(const sym* label) {
  if (label == nullptr || label->type != T_label || !mDec.mLabelsAreFixed) return nullptr;
  if (label->i < 0 || label->i > gxLast) return nullptr;
  return mDec.mEntries + label->i;
}

// A binary instruction of a number row of kOperatorRows; any other shape is
// the generic handler's.
int mBinaryCode(const statement& st) {
  const sym* d = st.operand1;
  const sym* x = st.operand2;
  const sym* y = st.operand3;
  if (!mIsIntOrRat(d) || !mIsIntOrRat(x) || !mIsIntOrRat(y)) return K_generic;
  if (operator_result(st.opcode, x->type, y->type) != d->type) return K_generic;
  return re_codeOf(FAM_binary, mTypeBits({mIsRat(x), mIsRat(y), mIsRat(d)}), st.opcode);
}

// A push or a pop of a value held in 32 bits, as a run of one, or of a text.
int mStackCode(const statement& st, rinst& e) {
  sym* v = st.operand1;
  bool push = st.opcode == OP_pushl || st.opcode == OP_pushr;
  bool text = v != nullptr && v->type == T_str;
  if (!mHolds32Bits(v) && !text) return K_generic;
  bool local = st.opcode == OP_pushl || st.opcode == OP_popl;
  e.stack = local ? &mRun.mLocalStack : &mRun.mReturnStack;
  if (text) return push ? K_pushText : K_popText;
  e.cell = v->type == T_rat ? static_cast<void*>(&v->r) : static_cast<void*>(&v->i);
  e.type = static_cast<std::int16_t>(v->type);
  e.n = 1;
  return push ? K_pushes1 : K_pop;
}

// set into an int or a rat from either; neg keeps its operand's type.
int mSetOrNegCode(const statement& st) {
  const sym* a = st.operand1;
  const sym* b = st.operand2;
  if (!mIsIntOrRat(a) || !mIsIntOrRat(b)) return K_generic;
  if (st.opcode == OP_neg && a->type != b->type) return K_generic;
  return re_codeOf(st.opcode == OP_set ? FAM_set : FAM_neg, mTypeBits({mIsRat(b), mIsRat(a)}));
}

bool mIsText(const sym* s) { return s != nullptr && s->type == T_str; }
bool mIsInt(const sym* s) { return s != nullptr && s->type == T_int; }

// The text instructions whose family handlers cannot report: the code of
// their work where the operands have the types it takes.
int mTextCode(const statement& st) {
  const sym* a = st.operand1;
  const sym* b = st.operand2;
  const sym* c = st.operand3;
  switch (st.opcode) {
    case OP_cat: return mIsText(a) && mIsText(b) && mIsText(c) ? K_cat : K_generic;
    case OP_seq:
    case OP_sneq:
      if (a == nullptr || a->type != T_rat || !mIsText(b) || !mIsText(c)) return K_generic;
      return st.opcode == OP_seq ? K_seq : K_sneq;
    case OP_xis: return mIsText(a) && mIsInt(b) ? K_xis : K_generic;
    case OP_xsi: return mIsInt(a) && mIsText(b) ? K_xsi : K_generic;
    case OP_asc: return a != nullptr && b != nullptr ? K_asc : K_generic;
    case OP_cout: return a != nullptr ? K_cout : K_generic;
    case OP_fio: return a != nullptr && b != nullptr && c != nullptr ? K_fio : K_generic;
    default: return K_generic;
  }
}

// A set of a text; from a compiler temporary, which no instruction reads
// after the one that takes its value, the text's storage changes hands.
int mSetTextCode(const statement& st) {
  const sym* a = st.operand1;
  const sym* b = st.operand2;
  if (!mIsText(a) || !mIsText(b)) return K_generic;
  return b->temp && b != a ? K_setTextTemp : K_setText;
}

// The code of one instruction alone; the generic code where no handler fits.
// The nop a compiled store begins with is always replaced by the call of the
// main routine, so nop, like every opcode without a case, is generic.
int mCodeFor(const statement& st, rinst& e) {
  const sym* a = st.operand1;
  const sym* b = st.operand2;
  switch (st.opcode) {
    case OP_stop: return K_stop;
    case OP_line: e.st = &st; return K_line;  // e.c: the file key, set by re_decode
    case OP_jump:
      // An undefined label is the generic handler's R02.
      if (a == nullptr || a->fixed != 1 || (e.t = mTargetOf(a)) == nullptr) return K_generic;
      return K_jump;
    case OP_cond:
      if (!mIsIntOrRat(a) || (e.t = mTargetOf(b)) == nullptr || (e.f = mTargetOf(st.operand3)) == nullptr)
        return K_generic;
      return re_codeOf(FAM_cond, mTypeBits({mIsRat(a)}));
    case OP_call:
      if (a == nullptr || !a->rout || a->rout->entry < 0 || a->rout->entry > gxLast) return K_generic;
      e.t = mDec.mEntries + a->rout->entry;
      return K_call;
    case OP_ret: return K_ret;
    case OP_pushl:
    case OP_pushr:
    case OP_popl:
    case OP_popr: return mStackCode(st, e);
    case OP_set: return mIsText(a) ? mSetTextCode(st) : mSetOrNegCode(st);
    case OP_neg: return mSetOrNegCode(st);
    case OP_cat:
    case OP_seq:
    case OP_sneq:
    case OP_xis:
    case OP_xsi:
    case OP_asc:
    case OP_cout:
    case OP_fio: return mTextCode(st);
    case OP_xir: return a == nullptr || b == nullptr ? K_generic : K_xir;
    case OP_xri: return a == nullptr || b == nullptr ? K_generic : K_xri;
    default: return mBinaryIndex(st.opcode) >= 0 ? mBinaryCode(st) : K_generic;
  }
}

// ---- frames ----

// The frame call that begins at an index, if any: its arguments and locals.
struct Frame {
  std::uint16_t args = 0;
  std::uint16_t locals = 0;
};

bool mIsStackOf(int index, int opcode) {
  const statement& st = gvProgram[static_cast<std::size_t>(index)];
  return st.opcode == opcode && mHolds32Bits(st.operand1);
}

// The frame of the call at index k: the local pushes right before it, the
// argument pushes before those that the routine's first pops take back, each
// into a parameter of the argument's type. Recorded at the index of its first
// push; a call without either stays a call.
void mFindFrame(int k, std::vector<Frame>& frames) {
  const sym* r = gvProgram[static_cast<std::size_t>(k)].operand1;
  if (r == nullptr || !r->rout || r->rout->entry < 0 || r->rout->entry > gxLast) return;
  int entry = r->rout->entry;
  int first = k;
  while (first > 0 && k - first < std::numeric_limits<std::uint16_t>::max() && mIsStackOf(first - 1, OP_pushl)) --first;
  int locals = k - first;
  int args = 0;
  // The argument pushed last is the one the first pop takes.
  while (args < kFrameArgs && first - args > 0 && entry + args < gxLast && mIsStackOf(first - args - 1, OP_pushr) &&
         mIsStackOf(entry + args, OP_popr) &&
         gvProgram[static_cast<std::size_t>(first - args - 1)].operand1->type ==
             gvProgram[static_cast<std::size_t>(entry + args)].operand1->type)
    ++args;
  if (args + locals == 0) return;
  frames[static_cast<std::size_t>(first - args)] = {static_cast<std::uint16_t>(args),
                                                    static_cast<std::uint16_t>(locals)};
}

// ---- fusions ----

// An entry being decoded: its instruction's code alone, the final entry after
// it, and the frame call found at its index.
struct Site {
  rinst& e;
  const rinst& next;
  const Frame& frame;
};
const CodeInfo& mInfo(int code) { return kCodes[code]; }
Family mFamily(int code) { return re_isLined(code) ? FAM_line : mInfo(code).family; }
bool mNextIs(const Site& s, Family family) { return mFamily(s.next.code) == family; }

// A fusion: the family of the entry's own code, the rest of the pattern and
// its precondition, and what the entry becomes. Rows are tried in order, the
// first that fits decides.
struct Fusion {
  const char* pattern;
  Family first;
  bool (*fits)(const Site&);
  void (*fuse)(Site&);
  const char* why;
};

bool mHasFrame(const Site& s) { return s.frame.args + s.frame.locals > 0; }
void mToFrameCall(Site& s) {
  s.e.code = K_frameCall;
  s.e.n = s.frame.args;
  s.e.m = s.frame.locals;
}

bool mLineFits(const Site& s) { return kLinesFuse && !re_isLined(s.next.code); }
void mToLined(Site& s) { s.e.code = static_cast<std::uint16_t>(re_linedCode(s.next.code)); }

bool mPopRunFits(const Site& s) {
  return (mNextIs(s, FAM_pop) || mNextIs(s, FAM_popRun)) && s.next.n < std::numeric_limits<std::uint16_t>::max();
}
void mToPopRun(Site& s) {
  int length = s.next.n + 1;
  s.e.n = static_cast<std::uint16_t>(length);
  s.e.code = K_popRun;
  // The pops at the head of the run that take from the stack of the first.
  int same = 1;
  while (same < length && (&s.e)[same].stack == s.e.stack) ++same;
  s.e.m = static_cast<std::uint16_t>(same);
}

bool mPushRunFits(const Site& s) { return mNextIs(s, FAM_pushes); }
void mToPushRun(Site& s) {
  int length = s.next.n < kLongestRun ? s.next.n + 1 : kLongestRun;
  s.e.n = static_cast<std::uint16_t>(length);
  s.e.code = static_cast<std::uint16_t>(re_codeOf(FAM_pushes, length - 1));
}

bool mRetFits(const Site& s) { return mNextIs(s, FAM_ret); }
void mToPushRet(Site& s) { s.e.code = K_pushRet; }

void mFollowWith(Site& s, int follow) {
  const CodeInfo& info = mInfo(s.e.code);
  s.e.code = static_cast<std::uint16_t>(re_codeOf(FAM_binary, info.variant, info.opcode, follow));
}
bool mCondOfResultFits(const Site& s) { return mNextIs(s, FAM_cond) && s.next.a == s.e.a; }
void mToCondFollow(Site& s) { mFollowWith(s, FOLLOW_cond); }
bool mFrameFits(const Site& s) { return mNextIs(s, FAM_frameCall); }
void mToFrameFollow(Site& s) { mFollowWith(s, FOLLOW_frame); }
bool mPushRetFits(const Site& s) { return mNextIs(s, FAM_pushRet); }
void mToPushRetFollow(Site& s) { mFollowWith(s, FOLLOW_pushRet); }
void mToPushFollow(Site& s) { mFollowWith(s, FOLLOW_push); }
// The set's source is the result, so its type is the result's.
bool mSetOfResultFits(const Site& s) { return mNextIs(s, FAM_set) && s.next.b == s.e.a; }
void mToSetFollow(Site& s) { mFollowWith(s, mIsRat(s.next.a) ? FOLLOW_setRat : FOLLOW_setInt); }

// A cat into a temporary whose one reader is the set after it.
bool mCatSetFits(const Site& s) { return s.e.code == K_cat && s.next.code == K_setTextTemp && s.next.b == s.e.a; }
void mToCatSet(Site& s) { s.e.code = K_catSet; }
bool mTextCondFits(const Site& s) {
  return (s.e.code == K_seq || s.e.code == K_sneq) && mNextIs(s, FAM_cond) && s.next.a == s.e.a;
}
void mToTextCond(Site& s) { s.e.code = s.e.code == K_seq ? K_seqCond : K_sneqCond; }
// An xis into a temporary that is one operand of the cat after it, the
// other being another text.
bool mXisCatSetFits(const Site& s) {
  const rinst& cat = s.next;
  if (s.e.code != K_xis || cat.code != K_catSet || !s.e.a->temp) return false;
  return (cat.b == s.e.a) != (cat.c == s.e.a);
}
void mToXisCatSet(Site& s) { s.e.code = K_xisCatSet; }

const Fusion kFusions[] = {
    {"pushr...; pushl...; call; the routine's popr...", FAM_pushes, mHasFrame, mToFrameCall,
     "each argument goes into the parameter its routine's pop would give it, of its own type, so no pop skipped "
     "could fail; the locals are saved in one block before any parameter changes"},
    {"line; any", FAM_line, mLineFits, mToLined,
     "a line only records itself; the loop then runs the next entry's handler as its own dispatch would"},
    {"pop; pop...", FAM_pop, mPopRunFits, mToPopRun,
     "the types are checked before any pop is done, which changes nothing when they match; where one does not, "
     "the pops run one by one up to its report"},
    {"push; push...", FAM_pushes, mPushRunFits, mToPushRun,
     "the pushes run in their order; a run longer than kLongestRun goes on with the entry where it stops"},
    {"push; ret", FAM_pushes, mRetFits, mToPushRet, "the push, then the ret"},
    {"binary; cond of its result", FAM_binary, mCondOfResultFits, mToCondFollow,
     "the cond reads the value just stored"},
    {"binary; frame call", FAM_binary, mFrameFits, mToFrameFollow, "the operation, then the frame call's entry"},
    {"binary; push; ret", FAM_binary, mPushRetFits, mToPushRetFollow, "the operation, then the push and the ret"},
    {"binary; push", FAM_binary, mPushRunFits, mToPushFollow,
     "the push of ip[1] alone, whatever run it heads: ip[2] keeps its own entry"},
    {"binary; set from its result", FAM_binary, mSetOfResultFits, mToSetFollow,
     "the set stores the value just computed under its destination's store rule"},
    {"cat into a temporary; set from it", FAM_text, mCatSetFits, mToCatSet,
     "the set is the temporary's one reader, so the texts go straight into the set's destination (appended in "
     "place when it is the left one) and the temporary, which nothing reads again, is left as it was"},
    {"seq or sneq; cond of its result", FAM_text, mTextCondFits, mToTextCond, "the cond reads the truth just stored"},
    {"xis into a temporary; cat of it into a temporary; set from that", FAM_text, mXisCatSetFits, mToXisCatSet,
     "the cat is the xis's temporary's one reader, so the digits go straight into the set's destination, next to "
     "the other operand, and the temporaries are left as they were"},
};

void mFuse(Site& s) {
  Family family = mFamily(s.e.code);
  for (const Fusion& row : kFusions)
    if (row.first == family && row.fits(s)) return row.fuse(s);
}

// Whether some instruction can write a label's index: a pop into a label
// variable, or an int conversion into one.
bool mSomeLabelIsWritten() {
  for (int k = 0; k < gxLast; ++k) {
    const statement& st = gvProgram[static_cast<std::size_t>(k)];
    bool writesIndex = st.opcode == OP_popl || st.opcode == OP_popr || st.opcode == OP_xri || st.opcode == OP_xsi;
    if (writesIndex && st.operand1 != nullptr && st.operand1->type == T_label) return true;
  }
  return false;
}

#ifdef TAMI_CODE_COUNTS
struct CodeRuns {
  std::array<unsigned long, 2 * K_COUNT> runs{};
  ~CodeRuns() {
    bool ran = false;
    for (unsigned long n : runs) ran = ran || n > 0;
    if (!ran) return;
    // A confined run may not make the folder: its counts are then lost, silently.
    std::error_code ec;
    std::filesystem::create_directories(TAMI_CODE_COUNTS, ec);
    std::ofstream out(std::string(TAMI_CODE_COUNTS) + "/" + std::to_string(getpid()));
    for (int code = 0; code < 2 * K_COUNT; ++code) out << re_codeName(code) << " " << runs[code] << "\n";
  }
};
CodeRuns mCodeRuns;
#endif

}  // namespace

#ifdef TAMI_CODE_COUNTS
void mCountRun(int code) { ++mCodeRuns.runs[static_cast<std::size_t>(code)]; }
#endif

std::string re_codeName(int code) {
  if (re_isLined(code)) return std::string("line+") + mInfo(re_unlinedCode(code)).name;
  return mInfo(code).name;
}

int re_codeOf(Family family, int variant, int opcode, int follow) {
  int slot = mSlotOf(family, variant, opcode, follow);
  if (slot < 0) return K_generic;
  return kCodeAt[static_cast<std::size_t>(slot)];
}

void re_decode(bool familyOnly) {
  mDec.mDecoded.assign(static_cast<std::size_t>(gxLast) + 1, rinst{});
  mDec.mEntries = mDec.mDecoded.data();
  mDec.mLabelsAreFixed = !mSomeLabelIsWritten();
  mDec.mDecoded.back().code = K_end;
  std::vector<Frame> frames(static_cast<std::size_t>(gxLast));
  std::unordered_map<std::string_view, sym*> fileKeys;
  if (!familyOnly)
    for (int k = 0; k < gxLast; ++k)
      if (gvProgram[static_cast<std::size_t>(k)].opcode == OP_call) mFindFrame(k, frames);
  for (int k = gxLast - 1; k >= 0; --k) {
    const statement& st = gvProgram[static_cast<std::size_t>(k)];
    rinst& e = mDec.mDecoded[static_cast<std::size_t>(k)];
    e.a = st.operand1;
    e.b = st.operand2;
    e.c = st.operand3;
    // The stop is the loop's own end, not a family's instruction.
    if (familyOnly && st.opcode != OP_stop) {
      e.code = K_generic;
      continue;
    }
    e.code = static_cast<std::uint16_t>(mCodeFor(st, e));
    // The file key: the first line's file symbol of that name.
    if (e.code == K_line && st.operand1 != nullptr)
      e.c = fileKeys.try_emplace(st.operand1->s, st.operand1).first->second;
    else if (e.code == K_line)
      e.c = nullptr;
    Site site{e, mDec.mDecoded[static_cast<std::size_t>(k) + 1], frames[static_cast<std::size_t>(k)]};
    mFuse(site);
  }
}

std::string re_dumpDecoded() {
  std::string out;
  for (std::size_t k = 0; k < mDec.mDecoded.size(); ++k) {
    const rinst& e = mDec.mDecoded[k];
    out += std::to_string(k) + " " + re_codeName(e.code);
    Family family = mFamily(e.code);
    if (family == FAM_pushes || family == FAM_popRun) out += " run " + std::to_string(e.n);
    if (family == FAM_frameCall) out += " args " + std::to_string(e.n) + " locals " + std::to_string(e.m);
    if (family == FAM_jump || family == FAM_call) out += " to " + std::to_string(e.t - mDec.mEntries);
    if (family == FAM_cond)
      out += " to " + std::to_string(e.t - mDec.mEntries) + " else " + std::to_string(e.f - mDec.mEntries);
    out += "\n";
  }
  return out;
}

}  // namespace tami
