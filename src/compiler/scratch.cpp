// The scratch compile of one expression. Its names are copies in its own
// global scope, so that neither the program's symbols nor its routines'
// lists of locals can change; it runs outside every routine, so its
// temporaries belong to none. What it refuses is decided by its code: a
// call compiles as in a program (so a wrong call has the compiler's report)
// and is then refused, as is any instruction that does more than compute.
#include "compiler/scratch.h"

#include <utility>

#include "compiler/parser.h"
#include "compiler/parser_internal.h"
#include "core/aside.h"
#include "core/routine.h"
#include "core/scope.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/tempgen.h"
#include "lexer/ib.h"
#include "lexer/indentstack.h"
#include "lexer/lex.h"
#include "report/err.h"
#include "report/global.h"
#include "report/messages.h"

namespace tami {

namespace {

// The reports of a scratch compile and of its code's run: the first is kept,
// as the console's line words it without its place; a fatal one unwinds.
class FirstReport final : public err_sink {
 public:
  std::string text;
  void report(int, const char* message, const char* detail) override {
    if (text.empty()) text = err_detailed(message, detail);
  }
  void continued(const char*, const char*) override {}
  void fatal() override {}
  void particular(const std::string&) override {}
  void mend(const std::string&) override {}
  void amend(const std::string&, const std::string&) override {}
  std::size_t mark() override { return 0; }
  void placeAt(std::size_t) override {}
};

// The sink in place while the scratch compile lives, the live one after.
class SinkSwap {
 public:
  explicit SinkSwap(err_sink* sink) : mKept(err_setSink(sink)) {}
  ~SinkSwap() { err_setSink(mKept); }
  SinkSwap(const SinkSwap&) = delete;
  SinkSwap& operator=(const SinkSwap&) = delete;

 private:
  err_sink* mKept;
};

}  // namespace

struct ScratchExpression::World {
  FirstReport reports;
  SinkSwap sink{&reports};  // put back last, after every module's state
  std::vector<std::unique_ptr<Aside>> asides;
  std::vector<statement> code;
  const sym* result = nullptr;
  std::string refusal;
};

namespace {

// A name the expression may use, as a copy of the symbol it stands for. A
// routine keeps what a call is checked against, none of its locals.
void mEnterVisible(const sym& v) {
  if (v.name.empty() || scope_global_search(v.name) != nullptr) return;
  sym* s = scope_global_enter(v.name);
  s->representation = v.representation;
  s->type = v.type;
  s->fixed = v.fixed;
  s->i = v.i;
  s->r = v.r;
  s->s = v.s;
  if (v.rout == nullptr) return;
  s->rout = std::make_unique<routine>(*v.rout);
  s->rout->locals.clear();
  s->rout->currLocalVar = -1;
}

// An include in an expression reads no file: it is P04, as a file that
// cannot be opened is.
int mNoFile(const std::string&, std::string&) { return OVERLAY_refused; }

// The expression, then the end of its line and of the text; the reason it is
// refused, or empty.
std::string mParseWhole(const sym*& result) {
  mGetToken();  // the start token makes the lexer measure the first line
  mSkipEOL();
  if (mParser.mCode == TK_eof) return "there is no expression to evaluate";
  if (parser_beginsStatement(mParser.mCode))
    return "`" + mParser.mToken.text + "` begins a statement: only an expression is evaluated";
  result = mParseExpression();
  if (mParser.mCode == TK_assign) return "an assignment is not evaluated: it would change the run";
  if (!mAtLineEnd()) mSync(TK_eol, msg::F06);
  mSkipEOL();
  if (mParser.mCode != TK_eof) return "one expression, on one line, is evaluated";
  return {};
}

// Why code that compiled is not run, or empty.
std::string mSideEffect(const std::vector<statement>& code) {
  for (const statement& st : code)
    if (st.opcode == OP_call && st.operand1 != nullptr)
      return "the call of " + st.operand1->name +
             " is not evaluated: a routine may print, read input or change the run";
  for (const statement& st : code)
    if (!statement_isOperation(st.opcode))
      return std::string("the expression does more than compute (") + gvsTACStrings[st.opcode] + "): not evaluated";
  return {};
}

}  // namespace

ScratchExpression::ScratchExpression(const std::string& text, const std::vector<const sym*>& visible)
    : mWorld(std::make_unique<World>()) {
  World& w = *mWorld;
  w.asides.push_back(aside_of(gnErrors, gsCurrentFilename, gnCurrentLine, gCurrRout, mParser, gfnSourceOverlay,
                              gfnTokenSeen, gfnNameResolved));
  gfnSourceOverlay = mNoFile;
  w.asides.push_back(ib_setAside());
  w.asides.push_back(indentstack_setAside());
  w.asides.push_back(scope_setAside());
  w.asides.push_back(icm_setAside());
  w.asides.push_back(tempgen_setAside());
  ib_init();
  ib_includeText("<expression>", text);
  scope_init();
  lex_init();
  parser_init();
  for (const sym* v : visible)
    if (v != nullptr) mEnterVisible(*v);
  if (scope_global_search("nl") == nullptr) mEnterNL();  // unless the frame's own nl hides it
  try {
    w.refusal = mParseWhole(w.result);
  } catch (const err_unwind&) {}
  std::swap(w.code, gvProgram);
  if (!w.reports.text.empty())
    w.refusal = w.reports.text;
  else if (w.refusal.empty())
    w.refusal = mSideEffect(w.code);
  if (w.refusal.empty() && (w.result == nullptr || w.result->type < T_int || w.result->type > T_str))
    w.refusal = "the expression has no value";
}

ScratchExpression::~ScratchExpression() = default;

const std::string& ScratchExpression::refusal() const { return mWorld->refusal; }
std::vector<statement>& ScratchExpression::code() { return mWorld->code; }
const sym* ScratchExpression::result() const { return mWorld->result; }
const std::string& ScratchExpression::report() const { return mWorld->reports.text; }

}  // namespace tami
