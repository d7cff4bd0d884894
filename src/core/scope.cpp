// The scope stack (slot 0 is the global scope) and the symbol list, which owns
// every sym the compiler makes until scope_deinit: closing a scope forgets its
// names, never its syms, because instructions already point at them.
#include "core/scope.h"

#include <vector>

#include "core/sym.h"
#include "core/tab.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

namespace {

// The scopes' own state, in one place; scope_deinit resets it by assigning a
// fresh one. The tables come first: they link the syms that the list owns, so
// they are released first.
struct ScopeState {
  std::vector<std::unique_ptr<tab>> mScopeStack;
  int mScopeCurr = 0;
  std::vector<std::unique_ptr<sym>> mSymbolList;
};
ScopeState mScope;

// The table of scope level k (0 is the global scope).
tab* mTable(int k) { return mScope.mScopeStack[static_cast<std::size_t>(k)].get(); }

sym* mEnter(tab* t, std::string_view name) {
  if (sym* found = tab_search(t, name)) return found;
  sym* s = scope_add_symbol_to_list(sym_new(name));
  tab_enter(t, s);
  return s;
}

}  // namespace

void scope_init() {
  scope_deinit();
  mScope.mScopeStack.push_back(tab_new());
}

void scope_deinit() {
  // Tables first: they link the syms that the list is about to release.
  mScope.mScopeStack.clear();
  mScope = ScopeState{};
}

// Checked before anything changes: a compile that goes on past the report
// finds the stack as it was.
void scope_begin() {
  if (mScope.mScopeCurr + 1 > kMaxScopes - 1) err_fatal(msg::F15, "256");
  ++mScope.mScopeCurr;
  mScope.mScopeStack.push_back(tab_new());
}

void scope_end() {
  if (!mScope.mScopeStack.empty()) mScope.mScopeStack.pop_back();
  --mScope.mScopeCurr;
  if (mScope.mScopeCurr < 0) {
    err_counted(msg::F16a);
    err_fatal(msg::F16b);
  }
}

int scope_depth() { return mScope.mScopeCurr; }

sym* scope_local_enter(std::string_view name) { return mEnter(mTable(mScope.mScopeCurr), name); }

sym* scope_local_search(std::string_view name) {
  for (int k = mScope.mScopeCurr; k >= 0; --k)
    if (sym* s = tab_search(mTable(k), name)) return s;
  return nullptr;
}

sym* scope_local_search_only(std::string_view name) { return tab_search(mTable(mScope.mScopeCurr), name); }

sym* scope_global_enter(std::string_view name) { return mEnter(mTable(0), name); }

sym* scope_global_search(std::string_view name) { return tab_search(mTable(0), name); }

sym* scope_add_symbol_to_list(std::unique_ptr<sym> s) {
  mScope.mSymbolList.push_back(std::move(s));
  return mScope.mSymbolList.back().get();
}

int scope_symbol_count() { return static_cast<int>(mScope.mSymbolList.size()); }

std::unique_ptr<Aside> scope_setAside() { return aside_of(mScope); }

}  // namespace tami
