// STUB
#include "core/scope.h"
#include "core/sym.h"
namespace tami {
void scope_init() {}
void scope_deinit() {}
void scope_begin() {}
void scope_end() {}
int scope_depth() { return 0; }
sym* scope_local_enter(std::string_view) { return nullptr; }
sym* scope_local_search(std::string_view) { return nullptr; }
sym* scope_local_search_only(std::string_view) { return nullptr; }
sym* scope_global_enter(std::string_view) { return nullptr; }
sym* scope_global_search(std::string_view) { return nullptr; }
sym* scope_add_symbol_to_list(std::unique_ptr<sym> s) { return s.release(); }
int scope_symbol_count() { return 0; }
}  // namespace tami
