// The temporary pools. Slots 0 .. count-1 of a pool are in use; a filled slot
// keeps its symbol (owned by the symbol list) for the whole compilation, so at
// most 3 * 256 temporaries ever exist. Temporaries are in no scope and are
// known by sym::temp alone: no user identifier can reach or release one.
#include "icode/tempgen.h"

#include <array>
#include <memory>
#include <string>

#include "core/routine.h"
#include "core/scope.h"
#include "core/sym.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

namespace {

struct mPool {
  std::array<sym*, kMaxTemps> slots{};
  int count = 0;
  int type = T_int;
  const char* prefix = "";
};

// The pools, in one place; tempgen_init resets them by assigning fresh ones.
struct TempgenState {
  mPool mvTempsI{{}, 0, T_int, "__i"};
  mPool mvTempsR{{}, 0, T_rat, "__r"};
  mPool mvTempsS{{}, 0, T_str, "__s"};
};
TempgenState mTemps;

// A type without a pool only follows a counted error; an int temporary keeps
// the compile going until it stops.
mPool& mPoolOf(int type) {
  if (type == T_rat) return mTemps.mvTempsR;
  if (type == T_str) return mTemps.mvTempsS;
  return mTemps.mvTempsI;
}

sym* mCreate(const mPool& p) {
  std::unique_ptr<sym> s = sym_new(p.prefix + std::to_string(p.count));
  s->temp = true;
  return scope_add_symbol_to_list(std::move(s));
}

}  // namespace

void tempgen_init() { mTemps = TempgenState{}; }

void tempgen_deinit() { tempgen_init(); }

sym* tempgen_make(int type, routine* owner) {
  mPool& p = mPoolOf(type);
  if (p.count + 1 > kMaxTemps) err_fatal(msg::I05);
  sym*& slot = p.slots[static_cast<std::size_t>(p.count)];
  if (slot == nullptr) slot = mCreate(p);
  sym_set(slot, REP_identifier, p.type, 0);
  // Registered as a local so that a call inside this routine saves it.
  if (owner != nullptr) routine_addLocalVar(owner, slot);
  ++p.count;
  return slot;
}

void tempgen_check(sym* s, routine* owner) {
  if (s == nullptr || !s->temp) return;
  if (s->type == T_int || s->type == T_rat || s->type == T_str) {
    if (--mPoolOf(s->type).count < 0) err_fatal(msg::I06);
  }
  if (owner != nullptr) routine_removeLocalVar(owner, s);
}

int tempgen_count(int type) { return mPoolOf(type).count; }

std::unique_ptr<Aside> tempgen_setAside() { return aside_of(mTemps); }

}  // namespace tami
