// The diagnostics' entry: one compile with the reports taken by a sink and the
// tokens watched, then everything placed in the editor's terms. A fatal report
// unwinds to here (err_unwind) and the compile's modules are torn down as
// after any compile, so the caller goes on.
#include <sys/stat.h>

#include <algorithm>
#include <exception>

#include "compiler/parser.h"
#include "diag/diag_internal.h"
#include "driver/err.h"
#include "driver/global.h"
#include "driver/phases.h"
#include "lexer/ib.h"
#include "lexer/lex.h"

namespace tami::diag {

namespace {

// A report as the compile made it, before it is placed.
struct RawReport {
  Report report;
  std::size_t tokensSeen = 0;  // tokens lexed when it was made
};

struct Collector final : err_sink {
  std::vector<Token> tokens;
  std::vector<RawReport> reports;
  std::vector<std::string> pending;  // particulars of the next report
  bool truncated = false;

  void report(int located, const char* message, const char* detail) override {
    if (reports.size() >= kMaxReports) {
      truncated = true;
      pending.clear();
      return;
    }
    RawReport raw;
    Report& r = raw.report;
    r = reportOf(located, message, detail);
    r.particulars = std::move(pending);
    pending.clear();
    raw.tokensSeen = tokens.size();
    reports.push_back(std::move(raw));
  }
  void continued(const char* message, const char* detail) override {
    if (reports.empty() || truncated) return;
    reports.back().report.continued.push_back(continuedText(message, detail));
  }
  void fatal() override {
    if (!reports.empty()) reports.back().report.fatal = true;
  }
  void particular(const std::string& text) override { pending.push_back(text); }
};

Collector* mActive = nullptr;
const Overlay* mOverlay = nullptr;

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
    gfnSourceOverlay = mReadOverlay;
    err_setSink(&c);
  }
  ~Hooks() {
    err_setSink(nullptr);
    gfnSourceOverlay = nullptr;
    gfnTokenSeen = nullptr;
    mOverlay = nullptr;
    mActive = nullptr;
  }
  Hooks(const Hooks&) = delete;
  Hooks& operator=(const Hooks&) = delete;
};

void mCompile(Collector& c, const std::string& mainPath, const Overlay& overlay, bool fast) {
  Hooks hooks(c, overlay);
  global_init();
  gbFast = fast ? 1 : 0;
  try {
    phases_setup(mainPath);
    parser_parse();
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

void mPlaceReports(Collector& c, Sources& sources, Result& out, const std::string& mainPath, const Overlay& overlay,
                   Unit unit) {
  for (RawReport& raw : c.reports) {
    Report r = std::move(raw.report);
    if (!r.located) {
      mPlaceUnlocated(r, raw.tokensSeen, c.tokens, sources, mainPath, overlay, unit);
    } else {
      // An argument's report comes when the token after the argument is read.
      bool argument = (r.code == "F32" || r.code == "F33") && raw.tokensSeen > 1;
      r.range =
          mReportRange(r, raw.tokensSeen - (argument ? 1 : 0), c.tokens, mSourceOf(sources, r.file, overlay), unit);
    }
    if (!out.reports.empty()) {
      const Report& before = out.reports.back();
      r.consequence = before.file == r.file && before.range.start.line == r.range.start.line;
    }
    out.reports.push_back(std::move(r));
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
  out.files.push_back(mainPath);
  for (const Token& k : c.tokens)
    if (std::find(out.files.begin(), out.files.end(), k.file) == out.files.end()) out.files.push_back(k.file);
  collectOutline(c.tokens, out);
  addOutlineParticulars(out);
  collectWarnings(c.tokens, out);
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

std::string continuedText(const char* message, const char* detail) {
  std::string line = message ? message : "";
  if (detail) line += std::string(": ") + detail;
  return line;
}

std::string Report::consoleText(bool fast) const {
  std::string line = "** Error ";
  if (located && !fast) line += "(" + file + ":" + std::to_string(consoleLine) + ") ";
  line += message;
  if (hasDetail) line += ": " + detail;
  for (const std::string& more : continued) line += "\n** (continued...) " + more;
  if (fatal) line += "\n** Fatal Error: Terminating program...";
  return line;
}

}  // namespace tami::diag
