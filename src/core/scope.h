#pragma once
// Nested scopes over the global one, and the symbol list that owns every sym
// the compiler makes until scope_deinit. Closing a scope forgets its names only.
#include <memory>
#include <string_view>

#include "core/aside.h"

namespace tami {

struct sym;

inline constexpr int kMaxScopes = 256;

void scope_init();
void scope_deinit();
void scope_begin();  // F15 (fatal) beyond 256 scopes
void scope_end();    // F16a, F16b (fatal) when closing the global scope
int scope_depth();   // mScopeCurr: 0 with only the global scope open
// The enter operations return the sym already there, or a new listed one.
sym* scope_local_enter(std::string_view name);
sym* scope_local_search(std::string_view name);
sym* scope_local_search_only(std::string_view name);
sym* scope_global_enter(std::string_view name);
sym* scope_global_search(std::string_view name);
// Lists a sym that is named in no table; returns it.
sym* scope_add_symbol_to_list(std::unique_ptr<sym> s);
int scope_symbol_count();
// The scopes and the symbol list set aside (core/aside.h); scope_init then
// starts a fresh global scope.
std::unique_ptr<Aside> scope_setAside();

}  // namespace tami
