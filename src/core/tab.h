#pragma once
// Scope tables: 17 buckets, each a chain of syms linked through sym::next in
// order of entry. Tables never own their syms; the symbol list does.
#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace tami {

struct sym;

inline constexpr int kBuckets = 17;

struct buc {
  sym* head = nullptr;
  sym* tail = nullptr;
};

struct tab {
  std::array<std::unique_ptr<buc>, kBuckets> buckets;
  // A table holds each name once, so an index finds the same sym as the chain
  // walk does; it keeps lookups constant-time in tables with many thousands of
  // names (labels and literals all live in the global one).
  std::unordered_map<std::string_view, sym*> index;  // keys view the syms' own names
};

int hash(std::string_view name);
sym* buc_search(buc* b, std::string_view name);
void buc_enter(buc* b, sym* s);  // appends s at the tail
std::unique_ptr<tab> tab_new();
sym* tab_search(tab* t, std::string_view name);
void tab_enter(tab* t, sym* s);  // links s under its name, making the bucket first

}  // namespace tami
