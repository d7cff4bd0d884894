#include "diag/c_entry.h"

#include <map>
#include <string>

#include "diag/diag.h"
#include "diag/entry_json.h"

namespace tami::diag {

namespace {

EntryJson mRange(const Range& r) {
  EntryJson range = EntryJson::object();
  for (auto [name, p] : {std::pair{"start", r.start}, std::pair{"end", r.end}})
    range[name] = {{"line", p.line}, {"character", p.character}};
  return range;
}

EntryJson mReport(const Report& r) {
  EntryJson j = {{"code", r.code},
                 {"text", r.text()},
                 {"file", r.file},
                 {"range", mRange(r.range)},
                 {"console", r.consoleText(false)},
                 {"fatal", r.fatal},
                 {"consequence", r.consequence},
                 {"particulars", r.particulars},
                 {"continued", r.continued}};
  if (entryOf(r.code)) {
    j["mend"] = r.mend;
    j["anchor"] = entryAnchor(r.code);
  }
  return j;
}

EntryJson mWarning(const Warning& w) {
  return {
      {"name", w.name}, {"text", w.text}, {"file", w.file}, {"range", mRange(w.range)}, {"explanation", w.explanation},
      {"mend", w.mend}};
}

EntryJson mSymbol(const Symbol& s) {
  return {{"name", s.name},       {"kind", kindName(s.kind)}, {"type", s.type},
          {"routine", s.routine}, {"file", s.file},           {"range", mRange(s.range)}};
}

EntryJson mPart(const Part& p) {
  return {{"instruction", p.instruction},
          {"file", p.file},
          {"range", mRange(p.range)},
          {"text", p.text},
          {"grouped", p.grouped}};
}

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
  for (int i = 0; i < count; ++i)
    if (names[i] && texts[i]) files[names[i]] = texts[i];
  Overlay overlay = overlayOf(files);
  Unit u = unit == 8 ? Unit::utf8 : unit == 32 ? Unit::utf32 : Unit::utf16;
  return entryCopy(count > 0 && names[0] ? resultJson(diagnose(names[0], overlay, u)) : resultJson(Result{}));
}

void tami_diagnostics_free(char* json) { std::free(json); }
