// The outline: where each routine, parameter, variable, constant and label is
// defined and where names are used, as the compiler defined and resolved them;
// and the particulars it gives the reports (first definitions, near misses).
#include <algorithm>
#include <map>

#include "diag/diag_internal.h"
#include "lexer/lex.h"

namespace tami::diag {

namespace {

// Positions in different files have no order: the answer is false both ways round, so a false here
// doesn't mean "after".
bool mBefore(const std::string& fileA, Position a, const std::string& fileB, Position b) {
  if (fileA != fileB) return false;
  return a.line < b.line || (a.line == b.line && a.character < b.character);
}

std::string mPlace(const Symbol& s) { return s.file + ":" + std::to_string(s.range.start.line + 1); }

// The edit distance in bytes, kept in one row: row[j] is the distance from the first i bytes of a
// to the first j of b. diagonal saves the previous row's value at j - 1 before it is overwritten.
// For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the distance is 1.
std::size_t mDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      bool same = a[i - 1] == b[j - 1];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

void mFirstDefinition(const Result& r, Report& rep, bool routinesOnly) {
  std::string routine = routineAt(r, rep.file, rep.range.start);
  for (const Symbol& s : r.symbols) {
    if (s.name != rep.detail || (routinesOnly && s.kind != SymbolKind::routine)) continue;
    if (!routinesOnly && s.routine != routine) continue;
    if (s.file == rep.file && s.range.start.line == rep.range.start.line) continue;
    rep.particulars.push_back("first defined at " + mPlace(s));
    return;
  }
}

void mUndeclared(const Result& r, Report& rep) {
  std::string routine = routineAt(r, rep.file, rep.range.start);
  for (const Symbol& s : r.symbols) {
    if (s.name == rep.detail && visibleIn(s, routine) && mBefore(rep.file, rep.range.start, s.file, s.range.start)) {
      rep.particulars.push_back("defined further down, at " + mPlace(s) +
                                ": a name is known only after its definition");
      return;
    }
  }
  if (rep.detail.size() < 2) return;
  const Symbol* best = nullptr;
  std::size_t bestDistance = 3;
  for (const Symbol& s : r.symbols) {
    if (!visibleIn(s, routine) || s.name == rep.detail) continue;
    std::size_t d = mDistance(s.name, rep.detail);
    if (d < bestDistance && d < rep.detail.size()) {
      best = &s;
      bestDistance = d;
    }
  }
  if (best)
    rep.particulars.push_back("did you mean " + best->name + " (" + kindName(best->kind) + ", " + mPlace(*best) + ")?");
}

}  // namespace

const char* kindName(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::routine: return "routine";
    case SymbolKind::parameter: return "parameter";
    case SymbolKind::variable: return "variable";
    case SymbolKind::constant: return "constant";
    case SymbolKind::label: return "label";
  }
  return "variable";
}

std::string routineAt(const Result& r, const std::string& file, Position at) {
  std::string routine;
  Position latest{-1, -1};
  auto consider = [&](const std::string& f, Position p, const std::string& owner) {
    if (f != file || mBefore(file, at, f, p) || mBefore(file, p, file, latest)) return;
    latest = p;
    routine = owner;
  };
  for (const Use& u : r.uses) consider(u.file, u.range.start, u.routine);
  for (const Symbol& s : r.symbols) consider(s.file, s.range.start, s.kind == SymbolKind::routine ? s.name : s.routine);
  return routine;
}

bool visibleIn(const Symbol& s, const std::string& routine) {
  return s.routine.empty() || s.routine == routine || s.kind == SymbolKind::label;
}

void collectOutline(const std::vector<Token>& tokens, const std::vector<NameSeen>& names, Result& r) {
  std::vector<const NameSeen*> inOrder;
  for (const NameSeen& n : names)
    if (n.token < tokens.size()) inOrder.push_back(&n);
  std::stable_sort(inOrder.begin(), inOrder.end(),
                   [](const NameSeen* a, const NameSeen* b) { return a->token < b->token; });
  std::map<std::size_t, int> definitions;  // symbol -> its first definition in symbols
  for (const NameSeen* n : inOrder) {
    if (!n->definition) continue;
    const Token& k = tokens[n->token];
    definitions.emplace(n->symbol, static_cast<int>(r.symbols.size()));
    r.symbols.push_back({k.text, n->kind, n->type, n->routine, k.file, k.range});
  }
  for (const NameSeen* n : inOrder) {
    if (n->definition && !n->label) continue;  // a label's definition is also where it is used
    const Token& k = tokens[n->token];
    auto d = n->resolved ? definitions.find(n->symbol) : definitions.end();
    r.uses.push_back({k.text, n->routine, k.file, k.range, n->label, d == definitions.end() ? -1 : d->second});
  }
}

// Must run after collectOutline, whose symbols and uses it reads. It changes only the reports'
// particulars, so references to the symbols stay good. The detail is taken as the name to look up,
// so reports without one are skipped.
void addOutlineParticulars(Result& r) {
  for (Report& rep : r.reports) {
    if (!rep.hasDetail) continue;
    if (rep.code == "F10") mFirstDefinition(r, rep, false);
    if (rep.code == "F21") mFirstDefinition(r, rep, true);
    if (rep.code == "F02") mUndeclared(r, rep);
  }
}

const Symbol* definitionOf(const Result& r, const Use& use) {
  if (use.definition < 0 || static_cast<std::size_t>(use.definition) >= r.symbols.size()) return nullptr;
  return &r.symbols[static_cast<std::size_t>(use.definition)];
}

const Symbol* definitionAt(const Result& r, const std::string& file, Position at) {
  // Uses come first. Apart from labels, a definition is not itself a use, so the second loop finds
  // the name where it is defined.
  for (const Use& u : r.uses)
    if (u.file == file && contains(u.range, at)) return definitionOf(r, u);
  for (const Symbol& s : r.symbols)
    if (s.file == file && contains(s.range, at)) return &s;
  return nullptr;
}

void markLibrary(Result& r) {
  if (r.files.empty()) return;
  const std::string& file = r.files.front();
  bool routines = std::any_of(r.symbols.begin(), r.symbols.end(),
                              [&file](const Symbol& s) { return s.kind == SymbolKind::routine && s.file == file; });
  auto f24 = std::find_if(r.reports.begin(), r.reports.end(), [](const Report& rep) { return rep.code == "F24"; });
  if (!routines || f24 == r.reports.end()) return;
  r.reports.erase(f24);
  r.hints.push_back({"library", file, Range{}, file + " defines routines and no main: a library, to include with $",
                     "A program starts at its routine main; a file of routines without one is compiled and "
                     "checked here, and runs as part of the program that includes it.",
                     "include it from a program: $" + file.substr(0, file.rfind(".tam"))});
}

bool definedBefore(const Symbol& s, const std::string& file, Position at) {
  return s.file != file || mBefore(file, s.range.start, file, at);
}

const std::vector<std::string>& keywords() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    for (int code = 0; code < TK_count; ++code)
      // Reserved: the lexer knows them, no statement or expression takes them.
      if (kTokenKinds[code] == TokenKind::Keyword && code != TK_pop && code != TK_push && code != TK_file)
        w.emplace_back(gvsTokenCodeStrings[code]);
    w.emplace_back("nl");
    return w;
  }();
  return words;
}

}  // namespace tami::diag
