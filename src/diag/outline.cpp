// The outline: where each routine, parameter, variable, constant and label is
// defined and where names are used, read from the tokens the compile saw; and
// the particulars it gives the reports (first definitions, near misses).
#include <algorithm>

#include "diag/diag_internal.h"
#include "lexer/lex.h"

namespace tami::diag {

namespace {

struct Walk {
  const std::vector<Token>& tokens;
  Result& out;
  std::size_t i = 0;
  std::string routine;
  std::string routineFile;

  const Token* at(std::size_t k) const { return k < tokens.size() ? &tokens[k] : nullptr; }
  bool is(std::size_t k, int code) const { return at(k) && at(k)->code == code; }
  static bool isType(const Token* k) { return k && (k->code == TK_int || k->code == TK_rat || k->code == TK_str); }

  void define(const Token& name, const char* kind, std::string type, std::string owner) {
    out.symbols.push_back({name.text, kind, std::move(type), std::move(owner), name.file, name.range});
  }
  // name ":" type, the name at k; returns the index after it.
  std::size_t typed(std::size_t k, const char* kind) {
    if (!is(k, TK_identifier)) return k;
    std::string type = is(k + 1, TK_colon) && isType(at(k + 2)) ? at(k + 2)->text : "";
    define(tokens[k], kind, type, routine);
    return type.empty() ? k + 1 : k + 3;
  }
  std::size_t routineHeader(std::size_t k) {
    if (!is(k, TK_identifier)) return k;
    const Token& name = tokens[k];
    routine = name.text;
    routineFile = name.file;
    std::size_t n = k + 1;
    std::string type = "none";
    if (is(n, TK_colon) && isType(at(n + 1))) {
      type = at(n + 1)->text;
      n += 2;
    }
    define(name, "routine", type, "");
    if (!is(n, TK_lparen)) return n;
    for (++n; at(n) && !is(n, TK_rparen) && at(n)->code != TK_eol && at(n)->code != TK_eof;) {
      std::size_t next = typed(n, "parameter");
      n = next == n ? n + 1 : next;
      if (is(n, TK_comma)) ++n;
    }
    return n;
  }
  void use(const Token& k, bool label) { out.uses.push_back({k.text, routine, k.file, k.range, label}); }

  void step() {
    const Token& k = tokens[i];
    if (k.first && k.indent == 0 && k.code != TK_eol && k.code != TK_eof && k.file == routineFile && k.code != TK_rout)
      routine.clear();
    switch (k.code) {
      case TK_rout: i = routineHeader(i + 1); return;
      case TK_def: i = typed(i + 1, "variable"); return;
      case TK_const: i = typed(i + 1, "constant"); return;
      case TK_hash:
        if (is(i + 1, TK_identifier)) {
          define(tokens[i + 1], "label", "label", routine);
          use(tokens[i + 1], true);
          i += 2;
          return;
        }
        break;
      case TK_goto:
        if (is(i + 1, TK_identifier)) {
          use(tokens[i + 1], true);
          i += 2;
          return;
        }
        break;
      case TK_identifier: use(k, false); break;
      default: break;
    }
    ++i;
  }
};

bool mBefore(const std::string& fileA, Position a, const std::string& fileB, Position b) {
  if (fileA != fileB) return false;
  return a.line < b.line || (a.line == b.line && a.character < b.character);
}

std::string mPlace(const Symbol& s) { return s.file + ":" + std::to_string(s.range.start.line + 1); }

// The routine a report stands in: that of the last name defined or used before it.
std::string mRoutineAt(const Result& r, const std::string& file, Position at) {
  std::string routine;
  Position latest{-1, -1};
  auto consider = [&](const std::string& f, Position p, const std::string& owner) {
    if (f != file || mBefore(file, at, f, p) || mBefore(file, p, file, latest)) return;
    latest = p;
    routine = owner;
  };
  for (const Use& u : r.uses) consider(u.file, u.range.start, u.routine);
  for (const Symbol& s : r.symbols) consider(s.file, s.range.start, s.kind == "routine" ? s.name : s.routine);
  return routine;
}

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

bool mVisible(const Symbol& s, const std::string& routine) {
  return s.routine.empty() || s.routine == routine || s.kind == "label";
}

void mFirstDefinition(const Result& r, Report& rep, bool routinesOnly) {
  std::string routine = mRoutineAt(r, rep.file, rep.range.start);
  for (const Symbol& s : r.symbols) {
    if (s.name != rep.detail || (routinesOnly && s.kind != "routine")) continue;
    if (!routinesOnly && s.routine != routine) continue;
    if (s.file == rep.file && s.range.start.line == rep.range.start.line) continue;
    rep.particulars.push_back("first defined at " + mPlace(s));
    return;
  }
}

void mUndeclared(const Result& r, Report& rep) {
  std::string routine = mRoutineAt(r, rep.file, rep.range.start);
  for (const Symbol& s : r.symbols) {
    if (s.name == rep.detail && mVisible(s, routine) && mBefore(rep.file, rep.range.start, s.file, s.range.start)) {
      rep.particulars.push_back("defined further down, at " + mPlace(s) +
                                ": a name is known only after its definition");
      return;
    }
  }
  if (rep.detail.size() < 2) return;
  const Symbol* best = nullptr;
  std::size_t bestDistance = 3;
  for (const Symbol& s : r.symbols) {
    if (!mVisible(s, routine) || s.name == rep.detail) continue;
    std::size_t d = mDistance(s.name, rep.detail);
    if (d < bestDistance && d < rep.detail.size()) {
      best = &s;
      bestDistance = d;
    }
  }
  if (best) rep.particulars.push_back("did you mean " + best->name + " (" + best->kind + ", " + mPlace(*best) + ")?");
}

}  // namespace

void collectOutline(const std::vector<Token>& tokens, Result& r) {
  Walk w{tokens, r, 0, {}, {}};
  while (w.i < tokens.size()) w.step();
}

void addOutlineParticulars(Result& r) {
  for (Report& rep : r.reports) {
    if (!rep.hasDetail) continue;
    if (rep.code == "F10") mFirstDefinition(r, rep, false);
    if (rep.code == "F21") mFirstDefinition(r, rep, true);
    if (rep.code == "F02") mUndeclared(r, rep);
  }
}

const Symbol* definitionOf(const Result& r, const Use& use) {
  const Symbol* local = nullptr;
  const Symbol* global = nullptr;
  for (const Symbol& s : r.symbols) {
    if (s.name != use.name || (s.kind == "label") != use.label) continue;
    if (use.label) return &s;
    bool before = !mBefore(use.file, use.range.start, s.file, s.range.start) || s.file != use.file;
    if (!s.routine.empty() && s.routine == use.routine && before) local = &s;
    if (s.routine.empty() && !global) global = &s;
  }
  return local ? local : global;
}

const Symbol* definitionAt(const Result& r, const std::string& file, Position at) {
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
                              [&file](const Symbol& s) { return s.kind == "routine" && s.file == file; });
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
