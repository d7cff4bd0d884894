// The page's C entries, the checker's verdict and the diagnostics: the named
// values the verdict reads in order, the files the diagnostics compile, and
// their JSON texts: every byte a text may carry, the numbers of a range at
// their edges, and a result with nothing in it.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "check/judge.h"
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
  static const std::string kFffd = "\xef\xbf\xbd";
  static const std::vector<TextRow> rows = {
      {"plain", "total", "total"},
      {"quote backslash slash", "a\"b\\c/d", "a\\\"b\\\\c/d"},
      {"line end", "a\nb", "a\\nb"},
      {"tab cr backspace formfeed", "\t\r\b\f", "\\t\\r\\b\\f"},
      {"nul and other controls", std::string("\0\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
      {"delete", "a\x7f", "a\x7f"},
      {"two three four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"replacement character itself", "\xef\xbf\xbd", "\xef\xbf\xbd"},
      // Each byte that begins no character, or a character's first bytes
      // without the rest, is one U+FFFD, as the page's TextDecoder reads the
      // same bytes in a run's output.
      {"lone continuation", "\x80", kFffd},
      {"lone lead before ascii", "\xc3(", kFffd + "("},
      {"bytes never in utf-8", "\xff\xfe\xc0\xaf\xf5", kFffd + kFffd + kFffd + kFffd + kFffd},
      {"surrogate", "\xed\xa0\x80", kFffd + kFffd + kFffd},
      {"overlong three bytes", "\xe0\x80\x80", kFffd + kFffd + kFffd},
      {"past the last code point", "\xf4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"three bytes cut at the end", "x\xe2\x82", "x" + kFffd},
      {"three bytes cut before ascii", "\xe2\x82X", kFffd + "X"},
      {"four bytes cut at the end", "\xf0\x9f\x98", kFffd},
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

// The entry's answer to named values, and its JSON text as a string.
std::string mEntry(const std::vector<std::pair<std::string, std::string>>& named) {
  std::vector<const char*> keys, values;
  std::vector<int> lengths;
  for (const auto& [key, value] : named) {
    keys.push_back(key.c_str());
    values.push_back(value.data());
    lengths.push_back(static_cast<int>(value.size()));
  }
  char* json = tami_check_json(static_cast<int>(named.size()), keys.data(), values.data(), lengths.data());
  std::string text = json ? json : "";
  tami_check_free(json);
  return text;
}

TEST(JudgeEntry, ReadsTheNamedValuesInOrder) {
  std::string answer = mEntry({{"time_limit", "0.5"},
                               {"compile", ""},
                               {"end", "ended"},
                               {"case", "one"},
                               {"expected_stdout", "a\n"},
                               {"stdin", "x\n"},
                               {"file", "f.txt"},
                               {"expected", "b\n"},
                               {"written", std::string("b\n\0", 3)},
                               {"out", "a\n"},
                               {"case", "two"},
                               {"expected_stdout", "a\n"},
                               {"end", "timedOut"},
                               {"out", "a"},
                               {"case", "three"},
                               {"expected_stdout", "a\n"},
                               {"out", "a\n"},
                               {"unknown", "z"}});
  EXPECT_EQ(answer,
            "{\"lines\":[\"FAIL one: f.txt differs\",\"     b\",\"    +\\\\x00 [no line end]\","
            "\"    input:\",\"    | x\",\"FAIL two: did not end within 0.5 s\",\"    what it printed before it was "
            "stopped:\",\"    | a [no line end]\",\"    input: none\",\"pass three\",\"1 passed, 2 failed\"],"
            "\"passed\":1,\"total\":3,\"compiled\":true}");
}

TEST(JudgeEntry, AProgramThatDoesNotCompileFailsEveryCaseOnce) {
  std::string answer = mEntry(
      {{"compile", ""}, {"err", "** Error (p.tam:1) F09: Invalid expression\n"}, {"case", "one"}, {"case", "two"}});
  EXPECT_EQ(answer,
            "{\"lines\":[\"FAIL the program does not compile:\",\"    ** Error (p.tam:1) F09: Invalid "
            "expression\",\"0 passed, 2 failed\"],\"passed\":0,\"total\":2,\"compiled\":false}");
  EXPECT_EQ(mEntry({}), "{\"lines\":[\"0 passed, 0 failed\"],\"passed\":0,\"total\":0,\"compiled\":true}");
}

// The page enforces these limits itself: a run may print exactly the output
// limit, one byte more is cut, and a time-out is told with the time limit.
TEST(JudgeEntry, TheLimitsItGivesAreTheVerdictsOwn) {
  auto limit = static_cast<std::size_t>(tami_check_output_limit());
  JudgeCase c;
  c.name = "ann";
  c.expectedOut = std::string(limit, 'y');
  JudgeRun run{JudgeEnd::ended, 0, "", *c.expectedOut, "", 1};
  EXPECT_EQ(judge_case(c, run).problem, "");
  run.out += 'y';
  EXPECT_EQ(judge_case(c, run).problem, "printed more than 1 MB: its output was cut there");
  std::string seconds = std::to_string(static_cast<int>(tami_check_time_limit()));
  std::string stopped = mEntry({{"case", "one"}, {"end", "timedOut"}});
  EXPECT_NE(stopped.find("did not end within " + seconds + " s\",\"    it printed nothing"), std::string::npos);
  // Where what it printed was lost with the run, nothing is said of it.
  stopped = mEntry({{"case", "one"}, {"end", "timedOut"}, {"out_lost", ""}});
  EXPECT_NE(stopped.find("did not end within " + seconds + " s\",\"    input: none"), std::string::npos);
}

TEST(PageEntry, CheckLinesAsTheJsonOfTheirBytes) {
  for (const TextRow& row : mTextRows()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(
        mEntry({{"case", row.raw}, {"expected_stdout", ""}}),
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

namespace tami::diag {
namespace {

TEST(CEntry, DiagnosticsOfGivenFilesAsJson) {
  const char* names[] = {"prog.tam", "lib/x.tam"};
  const char* texts[] = {"$lib/x\nrout main\n  _prim_cout totl\n", "def total: int\n"};
  char* json = tami_diagnostics_json(2, names, texts, 16);
  ASSERT_NE(json, nullptr);
  std::string text = json;
  tami_diagnostics_free(json);
  EXPECT_EQ(
      text.rfind("{\"reports\":[{\"code\":\"F02\",\"text\":\"Undeclared identifier: totl\",\"file\":\"prog.tam\",", 0),
      0u);
  EXPECT_NE(text.find("\"range\":{\"start\":{\"line\":2,\"character\":13},\"end\":{\"line\":2,\"character\":17}}"),
            std::string::npos);
  EXPECT_NE(text.find("\"console\":\"** Error (prog.tam:3) F02: Undeclared identifier: totl\""), std::string::npos);
  EXPECT_NE(text.find("did you mean total (variable, lib/x.tam:1)?"), std::string::npos);
  EXPECT_NE(text.find("\"symbols\":[{\"name\":\"total\",\"kind\":\"variable\",\"type\":\"int\",\"routine\":\"\","
                      "\"file\":\"lib/x.tam\""),
            std::string::npos);
  // The lines a report continues with, as the console prints them after it.
  const char* missing[] = {"prog.tam"};
  const char* include[] = {"$nowhere\nrout main\n"};
  json = tami_diagnostics_json(1, missing, include, 16);
  ASSERT_NE(json, nullptr);
  text = json;
  tami_diagnostics_free(json);
  EXPECT_NE(text.find("\"continued\":[\"Also attempted with \\\".tam\\\"\"]"), std::string::npos) << text;
  const char* trap[] = {"rout main\n  def x: int <- 1\n  _prim_cout str -x\n"};
  char* parts = tami_diagnostics_json(1, names, trap, 16);
  EXPECT_NE(std::string(parts).find("\"parts\":[{\"instruction\":"), std::string::npos);
  EXPECT_NE(std::string(parts).find("\"text\":\"str -x\",\"grouped\":\"str (-x)\"}]}"), std::string::npos);
  tami_diagnostics_free(parts);
  char* empty = tami_diagnostics_json(0, nullptr, nullptr, 8);
  EXPECT_STREQ(empty, "{\"reports\":[],\"warnings\":[],\"symbols\":[],\"parts\":[]}");
  tami_diagnostics_free(empty);
}

}  // namespace
}  // namespace tami::diag
