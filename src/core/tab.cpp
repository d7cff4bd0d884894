// Scope tables. Chains are linked through sym::next in order of entry; a
// table owns its buckets but never the syms on them.
#include "core/tab.h"

#include <cstdint>

#include "core/k.h"
#include "core/sym.h"

namespace tami {

int hash(std::string_view name) {
  // Unsigned wrap-around, read back as signed: names of any length or byte
  // values give an index 0..16 without signed overflow.
  std::uint32_t sum = 0;
  for (char c : name)
    sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c))) * 65599u;
  std::int32_t signedSum = static_cast<std::int32_t>(sum);
  return ((signedSum % kBuckets) + kBuckets) % kBuckets;
}

sym* buc_search(buc* b, std::string_view name) {
  for (sym* s = b->head; s != nullptr; s = s->next)
    if (k_same(s->name, name)) return s;
  return nullptr;
}

void buc_enter(buc* b, sym* s) {
  s->next = nullptr;
  if (b->tail == nullptr)
    b->head = s;
  else
    b->tail->next = s;
  b->tail = s;
}

std::unique_ptr<tab> tab_new() { return std::make_unique<tab>(); }

sym* tab_search(tab* t, std::string_view name) {
  buc* b = t->buckets[static_cast<std::size_t>(hash(name))].get();
  if (b == nullptr) return nullptr;
  // An empty name is compared along the chain, where k_same refuses it.
  if (name.empty()) return buc_search(b, name);
  auto found = t->index.find(name);
  return found == t->index.end() ? nullptr : found->second;
}

void tab_enter(tab* t, sym* s) {
  std::unique_ptr<buc>& slot = t->buckets[static_cast<std::size_t>(hash(s->name))];
  if (!slot) slot = std::make_unique<buc>();
  buc_enter(slot.get(), s);
  t->index.emplace(s->name, s);
}

}  // namespace tami
