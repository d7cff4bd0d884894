// Symbols. int, label and rat values live in the record itself; a str value is
// the record's own text; a routine symbol owns its routine record, which is why
// a routine can never be copied or given a value.
#include "core/sym.h"

#include "core/routine.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

sym::sym() = default;
sym::~sym() = default;

namespace {

void mClearValue(sym* s) {
  s->i = 0;
  s->r = 0.0f;
  s->s.clear();
  s->rout.reset();
}

}  // namespace

std::unique_ptr<sym> sym_new(std::string_view name) {
  auto s = std::make_unique<sym>();
  s->name = name;
  return s;
}

void sym_set(sym* s, int representation, int type, int fixed) {
  s->representation = representation;
  s->type = type;
  s->fixed = fixed;
  switch (type) {
    case T_null: mClearValue(s); break;
    case T_routine: s->rout = std::make_unique<routine>(); break;
    case T_label:
    case T_int: s->i = 0; break;
    case T_rat: s->r = 0.0f; break;
    case T_str: s->s.clear(); break;
    default: break;  // void and polymorphic keep whatever value is there
  }
}

void sym_set_int(sym* s, int representation, int type, int fixed, std::int32_t v) {
  if (type == T_routine) err_fatal(msg::FX31);
  sym_set(s, representation, type, fixed);
  if (type == T_label || type == T_int) s->i = v;
}

void sym_set_rat(sym* s, int representation, int fixed, float v) {
  sym_set(s, representation, T_rat, fixed);
  s->r = v;
}

void sym_set_str(sym* s, int representation, int fixed, std::string_view v) {
  sym_set(s, representation, T_str, fixed);
  s->s = v;
}

std::unique_ptr<sym> sym_copy(const sym& s) {
  if (s.type == T_routine) err_fatal(msg::FX31);
  auto c = sym_new(s.name);
  c->representation = s.representation;
  c->type = s.type;
  c->fixed = s.fixed;
  switch (s.type) {
    case T_label:
    case T_int: c->i = s.i; break;
    case T_rat: c->r = s.r; break;
    case T_str: c->s = s.s; break;
    default: break;  // every other type copies no value
  }
  return c;
}

}  // namespace tami
