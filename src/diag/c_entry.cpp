#include "diag/c_entry.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "diag/diag.h"
#include "diag/json_text.h"

namespace tami::diag {

namespace {

void mRange(JsonText& j, const Range& r) {
  j.key("range").beginObject();
  for (auto [name, p] : {std::pair{"start", r.start}, std::pair{"end", r.end}})
    j.key(name).beginObject().key("line").value(p.line).key("character").value(p.character).endObject();
  j.endObject();
}

void mStrings(JsonText& j, const char* name, const std::vector<std::string>& lines) {
  j.key(name).beginArray();
  for (const std::string& l : lines) j.value(l);
  j.endArray();
}

void mReport(JsonText& j, const Report& r) {
  j.beginObject().key("code").value(r.code).key("text").value(r.text()).key("file").value(r.file);
  mRange(j, r.range);
  j.key("console").value(r.consoleText(false)).key("fatal").value(r.fatal).key("consequence").value(r.consequence);
  mStrings(j, "particulars", r.particulars);
  mStrings(j, "continued", r.continued);
  if (entryOf(r.code)) j.key("mend").value(r.mend).key("anchor").value(entryAnchor(r.code));
  j.endObject();
}

void mWarning(JsonText& j, const Warning& w) {
  j.beginObject().key("name").value(w.name).key("text").value(w.text).key("file").value(w.file);
  mRange(j, w.range);
  j.key("explanation").value(w.explanation).key("mend").value(w.mend).endObject();
}

void mSymbol(JsonText& j, const Symbol& s) {
  j.beginObject().key("name").value(s.name).key("kind").value(kindName(s.kind)).key("type").value(s.type);
  j.key("routine").value(s.routine).key("file").value(s.file);
  mRange(j, s.range);
  j.endObject();
}

void mPart(JsonText& j, const Part& p) {
  j.beginObject().key("instruction").value(p.instruction).key("file").value(p.file);
  mRange(j, p.range);
  j.key("text").value(p.text).key("grouped").value(p.grouped).endObject();
}

}  // namespace

std::string resultJson(const Result& r) {
  JsonText j;
  j.beginObject().key("reports").beginArray();
  for (const Report& rep : r.reports) mReport(j, rep);
  j.endArray().key("warnings").beginArray();
  for (const Warning& w : r.warnings) mWarning(j, w);
  j.endArray().key("symbols").beginArray();
  for (const Symbol& s : r.symbols) mSymbol(j, s);
  j.endArray().key("parts").beginArray();
  for (const Part& p : r.parts) mPart(j, p);
  j.endArray().endObject();
  return j.text();
}

}  // namespace tami::diag

char* tami_diagnostics_json(int count, const char* const* names, const char* const* texts, int unit) {
  using namespace tami::diag;
  std::map<std::string, std::string> files;
  for (int i = 0; i < count; ++i)
    if (names[i] && texts[i]) files[names[i]] = texts[i];
  Overlay overlay = overlayOf(files);
  Unit u = unit == 8 ? Unit::utf8 : unit == 32 ? Unit::utf32 : Unit::utf16;
  std::string text = count > 0 && names[0] ? resultJson(diagnose(names[0], overlay, u)) : resultJson(Result{});
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

void tami_diagnostics_free(char* json) { std::free(json); }
