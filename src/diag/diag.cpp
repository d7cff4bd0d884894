// The diagnostics' entry: one compile with the reports taken by a sink and the
// tokens watched, then everything placed in the editor's terms. A fatal report
// unwinds to here (err_unwind) and the compile's modules are torn down as
// after any compile, so the caller goes on.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>

#include "compiler/parser.h"
#include "core/routine.h"
#include "core/sym.h"
#include "diag/diag_internal.h"
#include "driver/phases.h"
#include "lexer/ib.h"
#include "lexer/lex.h"
#include "report/err.h"
#include "report/global.h"

namespace tami::diag {

namespace {

// A report as the compile made it, before it is placed.
struct RawReport {
  Report report;
  std::size_t tokensSeen = 0;  // tokens lexed when it was made
  std::size_t placedAt = 0;    // the compiler's mark of its token, or 0
};

// A part as the compile made it: its instruction and its first and last
// tokens, before they are placed.
struct RawPart {
  int instruction = 0;
  std::size_t first = 0;
  std::size_t last = 0;
};

// After the first fatal report the compile goes on (the parser's mGoingOn),
// but nothing it reports is taken: the console never shows it.
struct Collector final : err_sink {
  std::vector<Token> tokens;
  std::vector<NameSeen> names;
  std::map<const sym*, std::size_t> symbols;       // numbered while the compile's symbols live
  std::map<const routine*, std::string> routines;  // by the routine's symbol's name
  std::vector<RawReport> reports;
  std::vector<RawPart> parts;        // none after a fatal report: that program never runs
  std::vector<std::string> pending;  // particulars of the next report
  std::string pendingMend;
  std::size_t pendingAt = 0;
  bool truncated = false;
  bool ended = false;  // a fatal report was taken

  void report(int located, const char* message, const char* detail) override {
    if (ended || reports.size() >= kMaxReports) {
      truncated = truncated || !ended;
      mClearPending();
      return;
    }
    RawReport raw;
    Report& r = raw.report;
    r = reportOf(located, message, detail);
    r.particulars = std::move(pending);
    r.mend = std::move(pendingMend);
    raw.tokensSeen = tokens.size();
    raw.placedAt = pendingAt;
    mClearPending();
    reports.push_back(std::move(raw));
  }
  void continued(const char* message, const char* detail) override {
    if (reports.empty() || truncated || ended) return;
    reports.back().report.continued.push_back(continuedText(message, detail));
  }
  void fatal() override {
    if (!ended && !reports.empty()) reports.back().report.fatal = true;
    ended = true;
  }
  void particular(const std::string& text) override { pending.push_back(text); }
  void mend(const std::string& text) override { pendingMend = text; }
  void amend(const std::string& particular, const std::string& mendText) override {
    if (reports.empty() || !reports.back().report.fatal) return;
    Report& r = reports.back().report;
    if (!particular.empty()) r.particulars.push_back(particular);
    if (!mendText.empty()) r.mend = mendText;
  }
  std::size_t mark() override { return tokens.size(); }
  void placeAt(std::size_t at) override { pendingAt = at; }
  // The first token was current at at (tokens[at - 1]); the current token
  // now is the one after the last (tokens.back()).
  void part(int index, std::size_t at) override {
    if (ended || truncated || at == 0 || tokens.size() < at + 1) return;
    parts.push_back({index, at - 1, tokens.size() - 2});
  }
  void mClearPending() {
    pending.clear();
    pendingMend.clear();
    pendingAt = 0;
  }
};

Collector* mActive = nullptr;
const Overlay* mOverlay = nullptr;

SymbolKind mKindOf(NameRole role) {
  switch (role) {
    case NameRole::routine: return SymbolKind::routine;
    case NameRole::parameter: return SymbolKind::parameter;
    case NameRole::constant: return SymbolKind::constant;
    case NameRole::label: return SymbolKind::label;
    default: return SymbolKind::variable;
  }
}

std::string mTypeName(int type) { return type >= 0 && type <= T_str ? gvsTypeStrings[type] : ""; }

std::string mTypeOf(NameRole role, const sym& s) {
  if (role == NameRole::routine) return s.rout && s.rout->returnType != T_void ? mTypeName(s.rout->returnType) : "none";
  return mTypeName(s.type);
}

void mSeeName(NameRole role, const sym& s, const routine* within, std::size_t mark) {
  Collector& c = *mActive;
  // Past the token cap the mark no longer names the name's token.
  if (mark == 0 || mark > c.tokens.size() || c.tokens.size() >= kMaxTokens) return;
  if (role == NameRole::routine && s.rout) c.routines[s.rout.get()] = s.name;
  NameSeen n;
  n.token = mark - 1;
  n.symbol = c.symbols.emplace(&s, c.symbols.size()).first->second;
  n.definition = role != NameRole::use && role != NameRole::undeclared && role != NameRole::labelUse;
  n.resolved = role != NameRole::undeclared;
  n.label = role == NameRole::label || role == NameRole::labelUse;
  if (n.definition) {
    n.kind = mKindOf(role);
    n.type = mTypeOf(role, s);
  }
  if (auto r = c.routines.find(within); within && r != c.routines.end()) n.routine = r->second;
  c.names.push_back(std::move(n));
}

void mSeeToken(const tok& t, const std::string& file) {
  Collector& c = *mActive;
  if (c.tokens.size() >= kMaxTokens) {
    c.truncated = true;
    return;
  }
  Token k;
  k.code = t.code;
  k.text = t.text.substr(0, kMaxTokenText);
  k.file = file;
  k.ival = t.ival;
  k.line = t.line;
  k.endLine = gnCurrentLine;
  // Kept in bytes of the pieces until the sources are read.
  k.range.start = {t.line, t.column};
  k.range.end = {gnCurrentLine, ib_column()};
  if (gsCurrentFilename != file) k.range.end = k.range.start;
  c.tokens.push_back(std::move(k));
}

// Only regular files are read from disk: a pipe or a device (the server's own
// standard input) could keep the compile waiting.
int mReadOverlay(const std::string& path, std::string& data) {
  if (mOverlay && *mOverlay && (*mOverlay)(path, data)) return OVERLAY_text;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return OVERLAY_refused;
  return OVERLAY_disk;
}

// The hooks are set for one compile and always taken back.
struct Hooks {
  Hooks(Collector& c, const Overlay& overlay) {
    mActive = &c;
    mOverlay = &overlay;
    gfnTokenSeen = mSeeToken;
    gfnNameResolved = mSeeName;
    gfnSourceOverlay = mReadOverlay;
    err_setSink(&c);
  }
  ~Hooks() {
    err_setSink(nullptr);
    gfnSourceOverlay = nullptr;
    gfnTokenSeen = nullptr;
    gfnNameResolved = nullptr;
    mOverlay = nullptr;
    mActive = nullptr;
  }
  Hooks(const Hooks&) = delete;
  Hooks& operator=(const Hooks&) = delete;
};

// The lexer alone, request after request to the end of input, as the parser
// would pull its tokens.
void mLexToTheEnd() {
  tok t;
  t.code = TK_start;
  do lex_get(t);
  while (t.code != TK_eof);
}

void mCompile(Collector& c, const std::string& mainPath, const Overlay& overlay, bool fast,
              void (*pass)() = parser_parse) {
  Hooks hooks(c, overlay);
  global_init();
  gbFast = fast ? 1 : 0;
  try {
    phases_setup(mainPath);
    pass();
  } catch (const err_unwind&) {
    // the fatal report is already taken
  } catch (const std::exception&) {
    c.truncated = true;  // out of memory: what was collected stands
  }
  phases_teardown();
}

const Source& mSourceOf(Sources& sources, const std::string& file, const Overlay& overlay) {
  auto it = sources.find(file);
  if (it != sources.end()) return it->second;
  std::string data;
  readSource(file, overlay, data);
  return sources.emplace(file, Source(std::move(data))).first->second;
}

int mClamp(const Source& s, int line) { return std::min(line, std::max(0, s.lineCount() - 1)); }

void mPlaceTokens(std::vector<Token>& tokens, Sources& sources, const Overlay& overlay, Unit unit) {
  int lastLine = -1;
  std::string lastFile;
  int indent = 0;
  for (Token& k : tokens) {
    const Source& s = mSourceOf(sources, k.file, overlay);
    Range bytes = k.range;
    k.range.start = s.position(bytes.start.line, bytes.start.character, unit);
    k.range.end = s.position(bytes.end.line, bytes.end.character, unit);
    k.range.start.line = mClamp(s, k.range.start.line);
    k.range.end.line = mClamp(s, k.range.end.line);
    if (k.range.end.line < k.range.start.line ||
        (k.range.end.line == k.range.start.line && k.range.end.character < k.range.start.character))
      k.range.end = k.range.start;
    k.first = k.range.start.line != lastLine || k.file != lastFile;
    if (k.first) indent = static_cast<int>(s.pieceStart(bytes.start.line)) + bytes.start.character;
    k.indent = indent;
    lastLine = k.range.start.line;
    lastFile = k.file;
  }
}

bool mIsLineEnd(const Token& k) { return k.code == TK_eol || k.code == TK_eof; }

// The token a report is about: the one its detail names on its line, else the
// last one read on that line, else the line itself.
Range mReportRange(const Report& r, std::size_t tokensSeen, const std::vector<Token>& tokens, const Source& s,
                   Unit unit) {
  int line = mClamp(s, s.physicalLine(r.consoleLine));
  const Token* last = nullptr;
  for (std::size_t i = tokensSeen; i-- > 0;) {
    const Token& k = tokens[i];
    if (k.file != r.file || k.range.start.line != line) {
      if (k.file == r.file && k.range.start.line < line) break;
      continue;
    }
    if (r.hasDetail && !mIsLineEnd(k) && k.text == r.detail) return k.range;
    if (last == nullptr && !mIsLineEnd(k)) last = &k;
  }
  if (last) return last->range;
  return s.lineRange(line, unit);
}

// A report made where no file is open (an include that cannot be opened)
// stands at the directive that asked for it.
void mPlaceUnlocated(Report& r, std::size_t tokensSeen, const std::vector<Token>& tokens, Sources& sources,
                     const std::string& mainPath, const Overlay& overlay, Unit unit) {
  std::string file = tokensSeen > 0 ? tokens[tokensSeen - 1].file : mainPath;
  const Source& s = mSourceOf(sources, file, overlay);
  int from = tokensSeen > 0 ? tokens[tokensSeen - 1].range.start.line : 0;
  r.file = file;
  r.range = s.lineRange(0, unit);
  for (int line = from; line < s.lineCount(); ++line) {
    std::string_view text = s.lineText(line);
    std::size_t at = text.find_first_not_of(" \t");
    if (at != std::string_view::npos && text[at] == '$') {
      r.range = s.lineRange(line, unit);
      break;
    }
  }
  r.consoleLine = r.range.start.line + 1;
}

// --- a non-ASCII character where a name or an operator belongs ---
// The lexer reports each of its bytes as a token of its own (F01), and the
// statement's check then reports one of them again; the learner sees one report.
bool mIsHighByte(const Token& k) {
  return k.code == TK_error && k.text.size() == 1 && static_cast<unsigned char>(k.text[0]) >= 0x80;
}

struct ByteRun {
  std::string file;
  Range range;
  std::string text;  // the bytes
  std::string name;  // the word they stand in, with its ASCII letters
};

bool mNameByte(unsigned char c) { return c >= 0x80 || c == '_' || std::isalnum(c) != 0; }

std::vector<ByteRun> mByteRuns(const std::vector<Token>& tokens) {
  std::vector<ByteRun> runs;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!mIsHighByte(tokens[i])) continue;
    ByteRun run{tokens[i].file, tokens[i].range, tokens[i].text, {}};
    while (i + 1 < tokens.size() && mIsHighByte(tokens[i + 1]) && tokens[i + 1].file == run.file &&
           tokens[i + 1].range.start.line == run.range.end.line &&
           tokens[i + 1].range.start.character <= run.range.end.character) {
      run.text += tokens[++i].text;
      run.range.end = tokens[i].range.end;
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

// The word around a run in its line, cut to what the line holds.
std::string mWordAround(std::string_view line, std::size_t from, std::size_t to) {
  while (from > 0 && mNameByte(static_cast<unsigned char>(line[from - 1]))) --from;
  while (to < line.size() && mNameByte(static_cast<unsigned char>(line[to]))) ++to;
  return std::string(line.substr(from, to - from));
}

// Inside the run's columns: a byte inside a character takes the column after
// it, so the run's last bytes may stand at its end, with no width.
bool mWithin(const Range& r, const ByteRun& run) {
  return r.start.line == run.range.start.line && r.end.line == r.start.line &&
         r.start.character >= run.range.start.character && r.end.character <= run.range.end.character;
}

void mFoldRun(std::vector<Report>& reports, const ByteRun& run) {
  auto first = std::find_if(reports.begin(), reports.end(),
                            [&run](const Report& r) { return r.file == run.file && mWithin(r.range, run); });
  if (first == reports.end() || first->code != "F01") return;
  Report one = *first;
  auto end = first;
  while (end != reports.end() && end->file == run.file && mWithin(end->range, run)) one.folded.push_back(*end++);
  one.detail = run.text;
  one.range = run.range;
  one.particulars.clear();
  std::string quoted = "`" + run.text;
  quoted += '`';
  if (run.name.size() > run.text.size()) {
    one.particulars.push_back(quoted + " in `" + run.name +
                              "` is no ASCII character: a name holds only the letters a to z and A to Z, the digits "
                              "and _, and begins with a letter or _");
    one.mend =
        "spell the name with ASCII letters only (ae for \xc3\xa4, ss for \xc3\x9f, e for \xc3\xa9); "
        "texts in double quotes may hold any character";
  } else {
    one.particulars.push_back(quoted +
                              " is no ASCII character: outside the texts in double quotes a program is written in "
                              "ASCII, its operators included");
    one.mend = "write the operator in ASCII (* for \xc3\x97, <> for \xe2\x89\xa0), or put the character in a text";
  }
  *first = std::move(one);
  reports.erase(first + 1, end);
}

void mFoldCharacters(Result& out, const std::vector<Token>& tokens, Sources& sources, const Overlay& overlay,
                     Unit unit) {
  for (ByteRun& run : mByteRuns(tokens)) {
    const Source& s = mSourceOf(sources, run.file, overlay);
    std::string_view line = s.lineText(run.range.start.line);
    // Back from the editor's unit to bytes: the column of each byte is monotonic.
    std::size_t from = 0;
    while (from < line.size() && s.column(run.range.start.line, from, unit) < run.range.start.character) ++from;
    run.name = mWordAround(line, from, std::min(line.size(), from + run.text.size()));
    mFoldRun(out.reports, run);
  }
}

// The text of tokens first to last: one blank between two where the source
// has any; a text past kMaxPartText bytes ends there.
void mAppendTokens(std::string& out, const std::vector<Token>& tokens, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i <= last && out.size() < kMaxPartText; ++i) {
    const Range& before = tokens[i > 0 ? i - 1 : 0].range;
    if (!out.empty() && i > 0 &&
        (before.end.line != tokens[i].range.start.line || before.end.character < tokens[i].range.start.character))
      out += ' ';
    out += tokens[i].text;
  }
}

// The parts directly inside part k: its subtree is the run of parts just
// before it (they are made while its tokens are read), and each child's own
// subtree runs just before the child. The last child first.
std::vector<std::size_t> mChildren(const std::vector<RawPart>& parts, std::size_t k) {
  std::vector<std::size_t> children;
  std::size_t j = k;
  while (j > 0 && parts[j - 1].first >= parts[k].first && parts[j - 1].last <= parts[k].last) {
    const std::size_t child = --j;
    children.push_back(child);
    while (j > 0 && parts[j - 1].first >= parts[child].first && parts[j - 1].last <= parts[child].last) --j;
  }
  return children;
}

bool mIsCode(const std::vector<Token>& tokens, std::size_t at, int code) {
  return at < tokens.size() && tokens[at].code == code;
}

// Part k as the line groups it: each part directly inside it in parentheses
// where the source has none.
void mAppendGrouped(std::string& out, const std::vector<RawPart>& parts, std::size_t k,
                    const std::vector<Token>& tokens) {
  std::vector<std::size_t> children = mChildren(parts, k);
  std::size_t at = parts[k].first;
  for (auto c = children.rbegin(); c != children.rend(); ++c) {
    const RawPart& child = parts[*c];
    if (child.first > at) mAppendTokens(out, tokens, at, child.first - 1);
    const bool bare =
        !(child.first > 0 && mIsCode(tokens, child.first - 1, TK_lparen) && mIsCode(tokens, child.last + 1, TK_rparen));
    if (bare)
      out += (out.empty() || out.back() == '(') ? "(" : " (";
    else if (!out.empty() && out.back() != '(' && child.first > at)
      out += ' ';
    std::string inner;
    mAppendGrouped(inner, parts, *c, tokens);
    out += inner;
    if (bare) out += ')';
    at = child.last + 1;
  }
  if (at <= parts[k].last) {
    std::string rest;
    mAppendTokens(rest, tokens, at, parts[k].last);
    const bool glued = at > 0 && tokens[at - 1].range.end.line == tokens[at].range.start.line &&
                       tokens[at - 1].range.end.character == tokens[at].range.start.character;
    if (!out.empty() && !glued) out += ' ';
    out += rest;
  }
}

// A part of more tokens is shown as its tokens: the parts inside it are
// many, and the grouping would go as deep as they do.
constexpr std::size_t kMaxGroupedTokens = 64;

Part mPlacePart(const std::vector<RawPart>& parts, std::size_t k, const std::vector<Token>& tokens) {
  const RawPart& raw = parts[k];
  Part p;
  p.instruction = raw.instruction;
  p.file = tokens[raw.first].file;
  p.range = {tokens[raw.first].range.start, tokens[raw.last].range.end};
  mAppendTokens(p.text, tokens, raw.first, raw.last);
  if (raw.last - raw.first < kMaxGroupedTokens)
    mAppendGrouped(p.grouped, parts, k, tokens);
  else
    p.grouped = p.text;
  return p;
}

void mPlaceReports(Collector& c, Sources& sources, Result& out, const std::string& mainPath, const Overlay& overlay,
                   Unit unit) {
  for (RawReport& raw : c.reports) {
    Report r = std::move(raw.report);
    if (!r.located) {
      mPlaceUnlocated(r, raw.tokensSeen, c.tokens, sources, mainPath, overlay, unit);
    } else if (raw.placedAt > 0 && raw.placedAt <= c.tokens.size()) {
      r.range = c.tokens[raw.placedAt - 1].range;
    } else if (r.code == "F01" && raw.tokensSeen < c.tokens.size()) {
      r.range = c.tokens[raw.tokensSeen].range;  // the lexer reports the token it is making
    } else {
      // An argument's report comes when the token after the argument is read.
      bool argument = (r.code == "F32" || r.code == "F33") && raw.tokensSeen > 1;
      r.range =
          mReportRange(r, raw.tokensSeen - (argument ? 1 : 0), c.tokens, mSourceOf(sources, r.file, overlay), unit);
    }
    if (const Entry* e = entryOf(r.code); e && r.mend.empty()) r.mend = e->mend;
    out.reports.push_back(std::move(r));
  }
}

void mMarkConsequences(Result& out) {
  for (std::size_t i = 1; i < out.reports.size(); ++i) {
    const Report& before = out.reports[i - 1];
    Report& r = out.reports[i];
    r.consequence = before.file == r.file && before.range.start.line == r.range.start.line;
    // Said among the particulars, so that every view of the report says it alike.
    if (r.consequence) r.particulars.emplace_back("probably a consequence of the report before it on this line");
  }
}

}  // namespace

Result diagnose(const std::string& mainPath, const Overlay& overlay, Unit unit, bool fast) {
  Collector c;
  mCompile(c, mainPath, overlay, fast);
  Result out;
  out.truncated = c.truncated;
  Sources sources;
  mPlaceTokens(c.tokens, sources, overlay, unit);
  mPlaceReports(c, sources, out, mainPath, overlay, unit);
  mFoldCharacters(out, c.tokens, sources, overlay, unit);
  mMarkConsequences(out);
  for (std::size_t k = 0; k < c.parts.size(); ++k) out.parts.push_back(mPlacePart(c.parts, k, c.tokens));
  out.files.push_back(mainPath);
  for (const Token& k : c.tokens)
    if (std::find(out.files.begin(), out.files.end(), k.file) == out.files.end()) out.files.push_back(k.file);
  collectOutline(c.tokens, c.names, out);
  addOutlineParticulars(out);
  collectWarnings(c.tokens, out);
  return out;
}

std::vector<Lexeme> lexemes(const std::string& text) {
  // A name no file has; every include reads as empty, so a program's tokens
  // are its own whatever lies beside it.
  const std::string name = std::string(1, '\0') + "text";
  Overlay overlay = [&](const std::string& path, std::string& data) {
    data = path == name ? text : std::string();
    return true;
  };
  Collector c;
  mCompile(c, name, overlay, false, mLexToTheEnd);
  Sources sources;
  mPlaceTokens(c.tokens, sources, overlay, Unit::utf8);
  std::vector<Lexeme> out;
  out.reserve(c.tokens.size());
  for (Token& k : c.tokens)
    if (k.file == name && k.code != TK_eof) out.push_back({k.code, std::move(k.text), k.range.start.line});
  return out;
}

std::string Report::text() const {
  std::string t = message.substr(std::min(message.size(), code.size() + 2));
  if (hasDetail) t += ": " + detail;
  return t;
}

Report reportOf(int located, const char* message, const char* detail) {
  Report r;
  r.message = message;
  r.code = r.message.substr(0, r.message.find(':'));
  r.hasDetail = detail != nullptr;
  if (detail) r.detail = detail;
  r.located = located == ERR_located;
  r.file = gsCurrentFilename;
  r.consoleLine = gnCurrentLine;
  return r;
}

std::string continuedText(const char* message, const char* detail) { return err_detailed(message, detail); }

std::string Report::consoleText(bool fast) const {
  if (!folded.empty()) {
    std::string lines;
    for (const Report& f : folded) {
      if (!lines.empty()) lines += '\n';
      lines += f.consoleText(fast);
    }
    return lines;
  }
  std::string line =
      err_line(located && !fast, file, consoleLine, message.c_str(), hasDetail ? detail.c_str() : nullptr);
  for (const std::string& more : continued) {
    line += '\n';
    line += err_continuedLine(more.c_str(), nullptr);
  }
  if (fatal) {
    line += '\n';
    line += kErrFatalLine;
  }
  return line;
}

}  // namespace tami::diag
