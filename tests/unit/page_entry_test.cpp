// The JSON texts the page's C entries give (the diagnostics' and the
// checker's): every byte a text may carry, as the page's JSON.parse reads it,
// the numbers of a range at their edges, and a result with nothing in it.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "check/judge_entry.h"
#include "diag/c_entry.h"
#include "diag/diag.h"

namespace tami {
namespace {

// A text as it reaches an entry, and its JSON string without the quotes.
struct TextRow {
  const char* name;
  std::string raw;
  std::string json;
};

// Report texts carry the source's own bytes (the lexer reports a non-ASCII
// character byte by byte), so a text need not be UTF-8.
const std::vector<TextRow>& mTextRows() {
  static const std::vector<TextRow> rows = {
      {"plain", "total", "total"},
      {"quote backslash slash", "a\"b\\c/d", "a\\\"b\\\\c/d"},
      {"line end", "a\nb", "a\\nb"},
      {"tab cr backspace formfeed", "\t\r\b\f", "\\u0009\\u000d\\u0008\\u000c"},
      {"nul and other controls", std::string("\0\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
      {"delete", "a\x7f", "a\\u007f"},
      {"two three four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"replacement character itself", "\xef\xbf\xbd", "\xef\xbf\xbd"},
      {"lone continuation", "\x80", "\\ufffd"},
      {"lone lead before ascii", "\xc3(", "\\ufffd("},
      {"bytes never in utf-8", "\xff\xfe\xc0\xaf\xf5", "\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"surrogate", "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
      {"overlong three bytes", "\xe0\x80\x80", "\\ufffd\\ufffd\\ufffd"},
      {"past the last code point", "\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"three bytes cut at the end", "x\xe2\x82", "x\\ufffd\\ufffd"},
      {"three bytes cut before ascii", "\xe2\x82X", "\\ufffd\\ufffdX"},
      {"four bytes cut at the end", "\xf0\x9f\x98", "\\ufffd\\ufffd\\ufffd"},
  };
  return rows;
}

TEST(PageEntry, DiagnosticsTextsAsTheJsonOfTheirBytes) {
  for (const TextRow& row : mTextRows()) {
    SCOPED_TRACE(row.name);
    diag::Result r;
    r.warnings.push_back({"w", row.raw, {}, row.raw, "", ""});
    EXPECT_EQ(diag::resultJson(r), "{\"reports\":[],\"warnings\":[{\"name\":\"w\",\"text\":\"" + row.json +
                                       "\",\"file\":\"" + row.json +
                                       "\",\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":{\"line\":0,"
                                       "\"character\":0}},\"explanation\":\"\",\"mend\":\"\"}],\"symbols\":[],"
                                       "\"parts\":[]}");
  }
}

std::string mCheck(const std::string& caseName) {
  const char* keys[] = {"case", "expected_stdout"};
  const char* values[] = {caseName.data(), ""};
  const int lengths[] = {static_cast<int>(caseName.size()), 0};
  char* json = tami_check_json(2, keys, values, lengths);
  std::string text = json ? json : "";
  tami_check_free(json);
  return text;
}

TEST(PageEntry, CheckLinesAsTheJsonOfTheirBytes) {
  for (const TextRow& row : mTextRows()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(mCheck(row.raw),
              "{\"lines\":[\"pass " + row.json + "\",\"1 passed, 0 failed\"],\"passed\":1,\"total\":1,\"compiled\":true}");
  }
}

TEST(PageEntry, NumbersAtTheirEdgesAndEmptyLists) {
  diag::Result r;
  r.symbols.push_back({"s", diag::SymbolKind::routine, "none", "", "f", {{INT_MAX, 0}, {-1, INT_MIN}}});
  diag::Part part;
  part.instruction = INT_MAX;
  r.parts.push_back(part);
  EXPECT_EQ(diag::resultJson(r),
            "{\"reports\":[],\"warnings\":[],\"symbols\":[{\"name\":\"s\",\"kind\":\"routine\",\"type\":\"none\","
            "\"routine\":\"\",\"file\":\"f\",\"range\":{\"start\":{\"line\":2147483647,\"character\":0},\"end\":{"
            "\"line\":-1,\"character\":-2147483648}}}],\"parts\":[{\"instruction\":2147483647,\"file\":\"\","
            "\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":{\"line\":0,\"character\":0}},\"text\":\"\","
            "\"grouped\":\"\"}]}");
  EXPECT_EQ(diag::resultJson({}), "{\"reports\":[],\"warnings\":[],\"symbols\":[],\"parts\":[]}");
}

}  // namespace
}  // namespace tami
