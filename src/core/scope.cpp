// The scope stack (slot 0 is the global scope) and the symbol list, which owns
// every sym the compiler makes until scope_deinit: closing a scope forgets its
// names, never its syms, because instructions already point at them.
#include "core/scope.h"

#include <vector>

#include "core/sym.h"
#include "core/tab.h"
#include "driver/err.h"
#include "driver/messages.h"

namespace tami {

namespace {

std::vector<std::unique_ptr<tab>> mScopeStack;
int mScopeCurr = 0;
std::vector<std::unique_ptr<sym>> mSymbolList;

sym* mEnter(tab* t, std::string_view name) {
  if (sym* found = tab_search(t, name)) return found;
  sym* s = scope_add_symbol_to_list(sym_new(name));
  tab_enter(t, s);
  return s;
}

}  // namespace

void scope_init() {
  scope_deinit();
  mScopeStack.push_back(tab_new());
  mScopeCurr = 0;
}

void scope_deinit() {
  // Tables first: they link the syms that the list is about to release.
  mScopeStack = std::vector<std::unique_ptr<tab>>();
  mScopeCurr = 0;
  mSymbolList = std::vector<std::unique_ptr<sym>>();
}

void scope_begin() {
  ++mScopeCurr;
  if (mScopeCurr > kMaxScopes - 1) err_fatal(msg::F15, "256");
  mScopeStack.push_back(tab_new());
}

void scope_end() {
  if (!mScopeStack.empty()) mScopeStack.pop_back();
  --mScopeCurr;
  if (mScopeCurr < 0) {
    err_counted(msg::F16a);
    err_fatal(msg::F16b);
  }
}

int scope_depth() { return mScopeCurr; }

sym* scope_local_enter(std::string_view name) { return mEnter(mScopeStack[mScopeCurr].get(), name); }

sym* scope_local_search(std::string_view name) {
  for (int k = mScopeCurr; k >= 0; --k)
    if (sym* s = tab_search(mScopeStack[k].get(), name)) return s;
  return nullptr;
}

sym* scope_local_search_only(std::string_view name) { return tab_search(mScopeStack[mScopeCurr].get(), name); }

sym* scope_global_enter(std::string_view name) { return mEnter(mScopeStack[0].get(), name); }

sym* scope_global_search(std::string_view name) { return tab_search(mScopeStack[0].get(), name); }

sym* scope_add_symbol_to_list(std::unique_ptr<sym> s) {
  mSymbolList.push_back(std::move(s));
  return mSymbolList.back().get();
}

int scope_symbol_count() { return static_cast<int>(mSymbolList.size()); }

}  // namespace tami
