// The reports page's entries, cut from the built-in page, and the hover texts
// that show them and the outline's facts.
#include <algorithm>
#include <cctype>
#include <string_view>

#include "diag/diag_internal.h"

namespace tami::diag {

namespace {

// Cuts a section into paragraphs, as views into the page. start is the offset of the open
// paragraph's first line, or npos between paragraphs. A blank line, a fence line or a line inside
// a fence closes it, and fenced text is dropped. "a\nb\n\nc" gives "a\nb" and "c": at the blank
// line at is 4, so the length at - 1 - start is 3 and leaves out the newline.
std::vector<std::string_view> mParagraphs(std::string_view section) {
  std::vector<std::string_view> out;
  bool fenced = false;
  std::size_t start = std::string_view::npos;
  std::size_t at = 0;
  while (at <= section.size()) {
    std::size_t end = section.find('\n', at);
    if (end == std::string_view::npos) end = section.size();
    std::string_view line = section.substr(at, end - at);
    bool fence = line.substr(0, 3) == "```";
    bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
    if (fence) fenced = !fenced;
    if (fence || fenced || blank) {
      if (start != std::string_view::npos) out.push_back(section.substr(start, at - 1 - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
    at = end + 1;
  }
  // A paragraph that runs to the end of the section met no blank line to close it.
  if (start != std::string_view::npos) out.push_back(section.substr(start));
  return out;
}

std::string mJoined(std::string_view paragraph) {
  std::string text(paragraph);
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

Entry mEntry(std::string code, std::string_view section) {
  Entry e;
  e.code = std::move(code);
  for (std::string_view p : mParagraphs(section)) {
    // The 6 takes off "Text:" and the space after it.
    if (p.substr(0, 5) == "Text:") {
      e.text = mJoined(p.substr(6));
    } else if (e.meaning.empty() && !e.text.empty() && p.substr(0, 9) != "Usually: " && p.substr(0, 5) != "Mend:") {
      e.meaning = mJoined(p);
    }
    // "Mend:" is looked for anywhere in the paragraph, so a "Usually: " paragraph can carry it at
    // its end. The first one found is kept.
    std::size_t mend = p.find("Mend:");
    if (mend != std::string_view::npos && e.mend.empty()) e.mend = mJoined(p.substr(mend + 6));
  }
  return e;
}

// A heading is found by the newline before it, and the space after the two hashes keeps deeper
// headings in the body. The 4 skips that newline, the hashes and the space. The entries copy their
// text out of the page.
std::vector<Entry> mEntries() {
  std::vector<Entry> out;
  std::string_view page = kReportsPage;
  std::size_t at = page.find("\n## ");
  while (at != std::string_view::npos) {
    std::size_t nameEnd = page.find('\n', at + 4);
    if (nameEnd == std::string_view::npos) break;
    std::size_t next = page.find("\n## ", nameEnd);
    std::string_view body =
        page.substr(nameEnd + 1, next == std::string_view::npos ? std::string_view::npos : next - nameEnd - 1);
    out.push_back(mEntry(std::string(page.substr(at + 4, nameEnd - at - 4)), body));
    at = next;
  }
  return out;
}

std::string mSymbolHover(const Result& r, const Symbol& s) {
  std::string text = "**" + s.name + "**: " + kindName(s.kind);
  if (s.kind == SymbolKind::routine) {
    std::string params;
    for (const Symbol& p : r.symbols)
      if (p.kind == SymbolKind::parameter && p.routine == s.name)
        params += (params.empty() ? "" : ", ") + p.name + ": " + p.type;
    text += "\n\n```tamrel\nrout " + s.name + (s.type == "none" ? "" : ": " + s.type) +
            (params.empty() ? "" : " (" + params + ")") + "\n```";
  } else if (s.kind != SymbolKind::label && !s.type.empty()) {
    text += " of type `" + s.type + "`";
  }
  if (!s.routine.empty() && s.kind != SymbolKind::routine) text += ", in routine `" + s.routine + "`";
  text += "\n\ndefined at " + s.file + ":" + std::to_string(s.range.start.line + 1);
  return text;
}

std::string mReportHover(const Report& rep) {
  std::string text = "**" + rep.message + "**";
  if (rep.hasDetail) text += ": " + rep.detail;
  for (const std::string& p : rep.particulars) text += "\n\n- " + p;
  if (const Entry* e = entryOf(rep.code); e && !e->meaning.empty()) text += "\n\n" + e->meaning;
  if (!rep.mend.empty()) text += "\n\nMend: " + rep.mend;
  return text;
}

}  // namespace

// The page is cut once, at the first call, and the list never changes after that, so a returned
// pointer stays good. The code must match exactly, capitals included.
const Entry* entryOf(const std::string& code) {
  static const std::vector<Entry> entries = mEntries();
  for (const Entry& e : entries)
    if (e.code == code) return &e;
  return nullptr;
}

std::string entryAnchor(const std::string& code) {
  std::string anchor = code;
  // The cast to unsigned char matters: tolower is undefined for a negative char.
  for (char& c : anchor) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return anchor;
}

// Gathers everything at the position, reports first, then warnings, then the name, with a rule
// between two parts. The test for empty text keeps a rule from standing first.
std::string hoverAt(const Result& r, const std::string& file, Position at) {
  std::string text;
  for (const Report& rep : r.reports)
    if (rep.file == file && contains(rep.range, at)) text += (text.empty() ? "" : "\n\n---\n\n") + mReportHover(rep);
  for (const Warning& w : r.warnings)
    if (w.file == file && contains(w.range, at))
      text += std::string(text.empty() ? "" : "\n\n---\n\n") + "**" + w.name + "**: " + w.text + "\n\n" +
              w.explanation + "\n\nMend: " + w.mend;
  if (const Symbol* s = definitionAt(r, file, at)) text += (text.empty() ? "" : "\n\n---\n\n") + mSymbolHover(r, *s);
  return text;
}

}  // namespace tami::diag
