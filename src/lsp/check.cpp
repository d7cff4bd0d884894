/*
 * Writes a finished diagnosis as console text: the errors, then the warnings, then the hints, with
 * one helper shaping the head line of all three and adding 1 to lines and columns that count from
 * 0.
 */
#include "lsp/check.h"

namespace tami::lsp {

namespace {

void mHead(std::ostream& out, const std::string& file, const diag::Range& r, const char* severity,
           const std::string& code, const std::string& text) {
  out << file << ':' << r.start.line + 1 << ':' << r.start.character + 1 << ": " << severity << ' ' << code << ": "
      << text << '\n';
}

}  // namespace

bool printCheck(std::ostream& out, const diag::Result& r) {
  for (const diag::Report& rep : r.reports) {
    mHead(out, rep.file, rep.range, "error", rep.code, rep.text());
    for (const std::string& more : rep.continued) out << "  " << more << '\n';
    for (const std::string& p : rep.particulars) out << "  " << p << '\n';
    if (!rep.mend.empty()) out << "  mend: " << rep.mend << '\n';
  }
  for (auto [list, severity] : {std::pair{&r.warnings, "warning"}, std::pair{&r.hints, "hint"}})
    for (const diag::Warning& w : *list) {
      mHead(out, w.file, w.range, severity, w.name, w.text);
      out << "  " << w.explanation << '\n' << "  mend: " << w.mend << '\n';
    }
  // Warnings and hints alone give false, so --check exits with 0 for them.
  return !r.reports.empty();
}

}  // namespace tami::lsp
