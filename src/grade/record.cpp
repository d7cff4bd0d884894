// verdicts.json keeps the record whole, in the record's own order, two spaces
// an indent: merge reads it back and must write the same bytes a run writes.
#include "grade/record.h"

#include <nlohmann/json.hpp>

#include "check/kit.h"

namespace tami {

namespace {

using Json = nlohmann::ordered_json;

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t mUtf8Length(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  // The lead byte alone decides the length. 80 to BF can only continue a sequence, C0 and C1 could
  // only begin overlong forms, and F5 and up would pass U+10FFFF, so all of these give 0.
  std::size_t length = lead < 0x80                    ? 1
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  // Tested before the continuation bytes are read, so a sequence cut off by the end of the text is
  // refused without reading past it.
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points past U+10FFFF.
  if (length == 3 && ((lead == 0xE0 && byte(at + 1) < 0xA0) || (lead == 0xED && byte(at + 1) > 0x9F))) return 0;
  // F0 needs a second byte of at least 90, or the code point would fit in three bytes; F4 allows
  // at most 8F, since F4 90 would already be U+110000.
  if (length == 4 && ((lead == 0xF0 && byte(at + 1) < 0x90) || (lead == 0xF4 && byte(at + 1) > 0x8F))) return 0;
  return length;
}

Json mLines(const std::vector<std::string>& lines) {
  Json array = Json::array();
  for (const std::string& line : lines) array.push_back(line);
  return array;
}

// Optional members are left out rather than written empty, and a passed case stops after its name,
// verdict and end. mReadCase accepts just this shape, so the two have to change together.
Json mCase(const CaseVerdict& c) {
  Json out = {{"name", c.name}, {"verdict", c.verdict}};
  if (!c.end.empty()) out["end"] = c.end;
  if (c.passed()) return out;
  out["problem"] = c.problem;
  out["lines"] = mLines(c.lines);
  if (!c.diff.expected.empty() || !c.diff.got.empty())
    out["diff"] = {{"expected", mLines(c.diff.expected)}, {"got", mLines(c.diff.got)}};
  return out;
}

Json mLearner(const LearnerResult& learner) {
  Json exercises = Json::array();
  for (const ExerciseResult& e : learner.exercises) {
    Json cases = Json::array();
    for (const CaseVerdict& c : e.cases) cases.push_back(mCase(c));
    // A missing program is written as null, not as an empty string; mReadExercise turns null back
    // into an empty `file`.
    exercises.push_back({{"name", e.name}, {"file", e.file.empty() ? Json() : Json(e.file)}, {"cases", cases}});
  }
  return {{"id", learner.id}, {"exercises", exercises}};
}

// Reading: every member is checked before it is taken, so that a file that is
// not ours is refused with a message rather than an exception.
bool mText(const Json& object, const char* key, std::string& out) {
  // The order of the tests matters: operator[] on a const object requires the key to exist, so
  // contains has to come first.
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return false;
  out = object[key].get<std::string>();
  return true;
}

// Appends to `out` and may leave it partly filled when a later element is no string; record_read
// discards the whole record in that case.
bool mTexts(const Json& object, const char* key, std::vector<std::string>& out) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_array()) return false;
  for (const Json& line : object[key]) {
    if (!line.is_string()) return false;
    out.push_back(line.get<std::string>());
  }
  return true;
}

bool mArray(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_array();
}

bool mReadCase(const Json& in, CaseVerdict& c) {
  if (!mText(in, "name", c.name) || !mText(in, "verdict", c.verdict)) return false;
  if (in.contains("end") && !mText(in, "end", c.end)) return false;
  // Depends on the verdict having been read above. A passed case needs no problem or lines, as
  // mCase writes none.
  if (c.passed()) return true;
  if (!mText(in, "problem", c.problem) || !mTexts(in, "lines", c.lines)) return false;
  if (!in.contains("diff")) return true;
  return mTexts(in["diff"], "expected", c.diff.expected) && mTexts(in["diff"], "got", c.diff.got);
}

bool mReadExercise(const Json& in, ExerciseResult& e) {
  // The key "file" must be present even when its value is null; a file without it is refused.
  if (!mText(in, "name", e.name) || !in.contains("file") || !mArray(in, "cases")) return false;
  if (!in["file"].is_null() && !mText(in, "file", e.file)) return false;
  // emplace_back returns the new element, which is filled in place and so keeps the order of the
  // file.
  for (const Json& c : in["cases"])
    if (!mReadCase(c, e.cases.emplace_back())) return false;
  return true;
}

bool mReadLearner(const Json& in, LearnerResult& learner) {
  if (!mText(in, "id", learner.id) || !mArray(in, "exercises")) return false;
  for (const Json& e : in["exercises"])
    if (!mReadExercise(e, learner.exercises.emplace_back())) return false;
  return true;
}

bool mReadShard(const Json& in, ClassRecord& record) {
  if (!in.contains("shard") || !in["shard"].is_object()) return false;
  const Json& shard = in["shard"];
  if (!shard.contains("index") || !shard["index"].is_number_integer() || !shard.contains("count") ||
      !shard["count"].is_number_integer())
    return false;
  record.shardIndex = shard["index"].get<int>();
  record.shardCount = shard["count"].get<int>();
  // merge uses the index to address a table of `count` entries, so 3 of 3 is refused here while 2
  // of 3 is accepted.
  return record.shardCount >= 1 && record.shardIndex >= 0 && record.shardIndex < record.shardCount;
}

bool mReadRecord(const Json& in, ClassRecord& record) {
  std::string format;
  // The format is compared before anything else is taken, so a file of another format is refused
  // whatever else it holds.
  if (!mText(in, "format", format) || format != kRecordFormat || !mReadShard(in, record)) return false;
  if (!mArray(in, "exercises") || !mArray(in, "learners")) return false;
  for (const Json& e : in["exercises"]) {
    ExerciseInfo& info = record.exercises.emplace_back();
    if (!mText(e, "name", info.name) || !mTexts(e, "cases", info.cases)) return false;
  }
  for (const Json& learner : in["learners"])
    if (!mReadLearner(learner, record.learners.emplace_back())) return false;
  return true;
}

}  // namespace

// Valid text passes through unchanged, and a newline becomes \x0A. The escapes are plain ASCII and
// a backslash is not escaped itself, so cleaning a text twice gives the same as cleaning it once.
std::string record_clean(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = mUtf8Length(text, at);
    unsigned char c = static_cast<unsigned char>(text[at]);
    // Control bytes are valid one-byte UTF-8, so mUtf8Length accepts them and they need their own
    // test.
    if (length == 0 || (c < 0x20 && c != '\t') || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      // Only one byte is skipped, so that reading picks up again at the next one: the bytes E2 28
      // A1 become \xE2(\xA1, and the bracket survives.
      ++at;
      continue;
    }
    out.append(text, at, length);
    at += length;
  }
  return out;
}

// True for a record without learners or cases; a "missing" or "compile" verdict counts as not
// passed.
bool record_allPassed(const ClassRecord& record) {
  for (const LearnerResult& learner : record.learners)
    for (const ExerciseResult& e : learner.exercises)
      for (const CaseVerdict& c : e.cases)
        if (!c.passed()) return false;
  return true;
}

std::string record_json(const ClassRecord& record) {
  Json exercises = Json::array();
  for (const ExerciseInfo& e : record.exercises) exercises.push_back({{"name", e.name}, {"cases", mLines(e.cases)}});
  Json learners = Json::array();
  for (const LearnerResult& learner : record.learners) learners.push_back(mLearner(learner));
  Json out = {{"format", kRecordFormat},
              {"shard", {{"index", record.shardIndex}, {"count", record.shardCount}}},
              {"exercises", exercises},
              {"learners", learners}};
  return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<ClassRecord> record_read(const std::filesystem::path& file, std::string& problem) {
  // The error_code overload reports a file system error as "not a file" instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    problem = "no " + file.string();
    return std::nullopt;
  }
  // With exceptions turned off, a syntax error yields a discarded value, which is tested below
  // before any member is read. The shift is done in uintmax_t because 1 << 34 does not fit a
  // 32-bit int.
  Json in = Json::parse(kit_read(file, std::uintmax_t(1) << 34), nullptr, false);
  ClassRecord record;
  if (in.is_discarded() || !mReadRecord(in, record)) {
    problem = file.string() + " is not the verdicts.json of a tami-grade run";
    return std::nullopt;
  }
  return record;
}

}  // namespace tami
