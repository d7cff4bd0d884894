// STUB
#include "core/tab.h"
namespace tami {
int hash(std::string_view) { return 0; }
void buc_init(buc* b) { b->head = b->tail = nullptr; }
sym* buc_search(buc*, std::string_view) { return nullptr; }
void buc_enter(buc*, sym*) {}
std::unique_ptr<tab> tab_new() { return std::make_unique<tab>(); }
sym* tab_search(tab*, std::string_view) { return nullptr; }
void tab_enter(tab*, sym*) {}
}  // namespace tami
