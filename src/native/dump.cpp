// What each entry became: the translation of the decoded form listed entry
// by entry in the order written, each instruction's bytes as a disassembler
// shows them, for a developer reading the code a program gets and for the
// tests that read it back.
#include <cstdio>
#include <string>

#include "icode/icm.h"
#include "native/nt.h"
#include "native/translator.h"

namespace tami {

#ifndef TAMI_NATIVE_TIER
std::string nt_dump() { return {}; }
#else

namespace {

// The instructions that begin in [from, to), a line each.
void mListBytes(std::string& out, const X64Asm& a, std::size_t from, std::size_t to) {
  const std::vector<std::size_t>& starts = a.starts();
  for (std::size_t k = 0; k < starts.size(); ++k) {
    if (starts[k] < from || starts[k] >= to) continue;
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] : a.size();
    out += " ";
    for (std::size_t at = starts[k]; at < end; ++at) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", a.code()[at]);
      out += hex;
    }
    out += "\n";
  }
}

}  // namespace

std::string nt_dump() {
  Translator t(gxCurr, nt_entriesCallingOut(gxCurr), true);
  if (!t.translate()) return {};
  const X64Asm& a = t.assembler();
  const std::vector<EntryCode>& entries = t.entryCode();
  // How many values the allocator kept in registers, and how many found
  // none free (spills: they stay in their symbols).
  std::string out = "registers " + std::to_string(t.regs().inRegisters()) + " spills " +
                    std::to_string(t.regs().spills()) + "\nprologue\n";
  mListBytes(out, a, 0, entries.empty() ? a.size() : entries.front().from);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const EntryCode& e = entries[k];
    out += std::to_string(e.entry) + " " + re_codeName(t.entries().first[e.entry].code) + " " +
           nt_templateName(e.name) + "\n";
    // Up to the next entry: a deferred entry's jump to the one after it too.
    mListBytes(out, a, e.from, k + 1 < entries.size() ? entries[k + 1].from : e.to);
  }
  out += "out of line\n";
  mListBytes(out, a, entries.empty() ? a.size() : entries.back().to, a.size());
  return out;
}

#endif

}  // namespace tami
