// STUB
#include "core/sym.h"
#include "core/routine.h"
namespace tami {
const char* const gvsRepresentationTypeStrings[3] = {"<null>", "identifier", "literal"};
const char* const gvsTypeStrings[8] = {"<null>", "void", "polymorphic", "routine", "label", "int", "rat", "str"};
sym::sym() = default;
sym::~sym() = default;
std::unique_ptr<sym> sym_new(std::string_view name) { auto s = std::make_unique<sym>(); s->name = name; return s; }
void sym_set(sym* s, int rep, int type, int fixed) { s->representation = rep; s->type = type; s->fixed = fixed; }
void sym_set_int(sym* s, int rep, int type, int fixed, std::int32_t v) { sym_set(s, rep, type, fixed); s->i = v; }
void sym_set_rat(sym* s, int rep, int fixed, float v) { sym_set(s, rep, T_rat, fixed); s->r = v; }
void sym_set_str(sym* s, int rep, int fixed, std::string_view v) { sym_set(s, rep, T_str, fixed); s->s = v; }
std::unique_ptr<sym> sym_copy(const sym& s) { return sym_new(s.name); }
}  // namespace tami
