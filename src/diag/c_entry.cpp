/*
 * Turns the diagnostics of one program, handed over as C strings, into JSON text for a caller
 * outside C++. The C entry gathers the files into an overlay, runs one compile through diagnose
 * and passes the result to resultJson, where one small builder per kind of item makes the objects.
 * The text returned belongs to the caller until it comes back to the free function.
 */
#include "diag/c_entry.h"

#include <map>
#include <string>

#include "diag/diag.h"
#include "diag/entry_json.h"

namespace tami::diag {

namespace {

// Each object is built member by member, in the order the page reads them:
// an initializer list would build a two-element array for every member first,
// which costs a large result a fifth more time.
EntryJson mPosition(Position p) {
  EntryJson position = EntryJson::object();
  position.emplace("line", p.line);
  position.emplace("character", p.character);
  return position;
}

EntryJson mRange(const Range& r) {
  EntryJson range = EntryJson::object();
  range.emplace("start", mPosition(r.start));
  range.emplace("end", mPosition(r.end));
  return range;
}

EntryJson mReport(const Report& r) {
  EntryJson j = EntryJson::object();
  j.emplace("code", r.code);
  j.emplace("text", r.text());
  j.emplace("file", r.file);
  j.emplace("range", mRange(r.range));
  // False asks for the located form of the console line; a folded report gives several lines
  // joined by newlines.
  j.emplace("console", r.consoleText(false));
  j.emplace("fatal", r.fatal);
  j.emplace("consequence", r.consequence);
  j.emplace("particulars", r.particulars);
  j.emplace("continued", r.continued);
  // For a code without an entry both keys are absent, not empty, so a reader has to test for them.
  if (entryOf(r.code)) {
    j.emplace("mend", r.mend);
    j.emplace("anchor", entryAnchor(r.code));
  }
  return j;
}

EntryJson mWarning(const Warning& w) {
  EntryJson j = EntryJson::object();
  j.emplace("name", w.name);
  j.emplace("text", w.text);
  j.emplace("file", w.file);
  j.emplace("range", mRange(w.range));
  j.emplace("explanation", w.explanation);
  j.emplace("mend", w.mend);
  return j;
}

EntryJson mSymbol(const Symbol& s) {
  EntryJson j = EntryJson::object();
  j.emplace("name", s.name);
  j.emplace("kind", kindName(s.kind));
  j.emplace("type", s.type);
  j.emplace("routine", s.routine);
  j.emplace("file", s.file);
  j.emplace("range", mRange(s.range));
  return j;
}

EntryJson mPart(const Part& p) {
  EntryJson j = EntryJson::object();
  j.emplace("instruction", p.instruction);
  j.emplace("file", p.file);
  j.emplace("range", mRange(p.range));
  j.emplace("text", p.text);
  // Equals text when the part has more than 64 tokens.
  j.emplace("grouped", p.grouped);
  return j;
}

// Keeps the order of items, and an empty vector still gives an array.
template <typename T>
EntryJson mList(const std::vector<T>& items, EntryJson (*of)(const T&)) {
  EntryJson list = EntryJson::array();
  for (const T& item : items) list.push_back(of(item));
  return list;
}

}  // namespace

std::string resultJson(const Result& r) {
  return entryJsonText({{"reports", mList(r.reports, mReport)},
                        {"warnings", mList(r.warnings, mWarning)},
                        {"symbols", mList(r.symbols, mSymbol)},
                        {"parts", mList(r.parts, mPart)}});
}

}  // namespace tami::diag

char* tami_diagnostics_json(int count, const char* const* names, const char* const* texts, int unit) {
  using namespace tami::diag;
  std::map<std::string, std::string> files;
  // A pair with a null name or text is skipped; of two equal names the later text wins.
  for (int i = 0; i < count; ++i)
    if (names[i] && texts[i]) files[names[i]] = texts[i];
  Overlay overlay = overlayOf(files);
  // Any unit but 8 and 32, 0 included, counts as UTF-16.
  Unit u = unit == 8 ? Unit::utf8 : unit == 32 ? Unit::utf32 : Unit::utf16;
  // The count is tested before names[0] is read; with no program name the result has four empty
  // lists.
  return entryCopy(count > 0 && names[0] ? resultJson(diagnose(names[0], overlay, u)) : resultJson(Result{}));
}

void tami_diagnostics_free(char* json) { std::free(json); }
