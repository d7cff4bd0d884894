#pragma once
// The JSON of the page's C entries (the diagnostics' and the checker's): the
// WebAssembly module's callers read the keys in the order written, and a text
// there may carry the source's own bytes (the lexer reports a non-ASCII
// character byte by byte), so each sequence that is no UTF-8 character is
// written as U+FFFD, as the page's own decoder of a run's output reads it.
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

namespace tami::diag {

using EntryJson = nlohmann::ordered_json;

inline std::string entryJsonText(const EntryJson& value) {
  return value.dump(-1, ' ', false, EntryJson::error_handler_t::replace);
}

// A NUL-ended copy for the caller, who gives it back to free(); null when
// memory runs out.
inline char* entryCopy(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace tami::diag
