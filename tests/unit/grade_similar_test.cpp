// Fingerprints and the pairs scored from them: what a renamed, recommented,
// reordered copy keeps, what a change of the program itself loses, the
// excluded passages, and the lexer's entry that serves them.
#include "grade/similar.h"

#include <gtest/gtest.h>

#include "lexer/lex.h"

namespace tami {
namespace {

const char* const kProgram =
    "rout bigger: int (a: int, b: int)\n"
    "  cond a > b\n"
    "    return a\n"
    "  return b\n"
    "rout smaller: int (a: int, b: int)\n"
    "  cond a < b\n"
    "    return a\n"
    "  return b\n"
    "rout main\n"
    "  def x: int\n"
    "  _prim_cin x\n"
    "  _prim_cout \"big \" & str bigger(x, 10) & nl\n"
    "  _prim_cout \"small \" & str smaller(x, 10) & nl\n";

// Every name changed, literals changed, comments and blank lines added, and
// the two helpers in the other order.
const char* const kDisguised =
    "{ a copy }\n"
    "rout lo: int (p: int, q: int)\n"
    "  cond p < q   {{ the smaller }}\n"
    "    return p\n"
    "\n"
    "  return q\n"
    "rout hi: int (p: int, q: int)\n"
    "  cond p > q\n"
    "    return p\n"
    "  {{ else }}\n"
    "  return q\n"
    "rout main\n"
    "  def y: int\n"
    "  _prim_cin y\n"
    "  _prim_cout \"max: \" & str hi(y, 99) & nl\n"
    "  _prim_cout \"min: \" & str lo(y, 99) & nl\n";

TEST(GradeSimilar, TheLexerAloneGivesEveryTokenWithItsLine) {
  std::vector<diag::Lexeme> tokens = diag::lexemes("{ note }\nrout main\n  _prim_cout \"a\" & nl\n$other.tam\n");
  ASSERT_GE(tokens.size(), 6u);
  EXPECT_EQ(tokens[0].code, TK_eol);  // the comment's line
  EXPECT_EQ(tokens[1].code, TK_rout);
  EXPECT_EQ(tokens[1].line, 1);
  EXPECT_EQ(tokens[5].text, "\"a\"");
  EXPECT_EQ(tokens[5].line, 2);
  // Broken programs give what comes before the fault, and nothing ends.
  EXPECT_EQ(diag::lexemes("rout main\n  def x: int { never closed\n").size(), 7u);
  EXPECT_FALSE(diag::lexemes("rout main\n    def x: int\n  def y: int\n% ? \"open\n").empty());
  for (const diag::Lexeme& t : diag::lexemes("")) EXPECT_EQ(t.code, TK_eol);
}

// Whatever a learner hands in, the tokens end: each of these once ended a
// compile or would stop a lexer that expects a program.
TEST(GradeSimilar, AnyTextGivesItsTokensAndComesBack) {
  std::string deep = "rout main\n";
  for (int i = 1; i < 300; ++i) deep += std::string(static_cast<std::size_t>(i), ' ') + "cond 1\n";
  const std::string texts[] = {
      std::string("rout main\n  def x: int\0\0 <- 1\n", 28),                  // NUL bytes
      deep,                                                                   // more blocks than a compile allows
      "rout main\n  _prim_cout \"" + std::string(100000, 'a') + "\" & nl\n",  // a line of many pieces
      "rout main\n  _prim_cout \"never closed\n",
      "$\n$self\n$" + std::string(300, '/') + "\nrout main\n",  // includes read as empty
      "}}}} { \n{{\n\r\n\x7f\xff\xfe rout",
      "rout main\r\n  def x: int\r\n",
  };
  for (const std::string& text : texts) {
    std::vector<diag::Lexeme> tokens = diag::lexemes(text);
    for (const diag::Lexeme& t : tokens) EXPECT_GE(t.line, 0);
    fingerprint_ofTokens(tokens);
  }
  EXPECT_EQ(diag::lexemes(texts[6]).size(), diag::lexemes("rout main\n  def x: int\n").size());
}

TEST(GradeSimilar, NamesLiteralsCommentsBlanksAndRoutineOrderLeaveTheFingerprints) {
  std::vector<std::uint64_t> a = fingerprint_hashes(fingerprint_ofText(kProgram));
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(fingerprint_hashes(fingerprint_ofText(kDisguised)), a);
  // A change of the program itself is seen: another operator, a statement more.
  std::string changed = kProgram;
  changed.replace(changed.find("a > b"), 5, "a >= b");
  EXPECT_NE(fingerprint_hashes(fingerprint_ofText(changed)), a);
  EXPECT_TRUE(fingerprint_ofText("rout main\n").empty());  // fewer tokens than a k-gram
}

TEST(GradeSimilar, AnyRunOfTheGuaranteedLengthSharesAFingerprint) {
  // Two programs that share only the middle run of guaranteed length.
  std::string shared = "  x <- x + 1 * y - 2\n";
  std::vector<std::uint64_t> a =
      fingerprint_hashes(fingerprint_ofText("rout main\n  _prim_cout nl\n  _prim_cin z\n" + shared + "  return\n"));
  std::vector<std::uint64_t> b = fingerprint_hashes(
      fingerprint_ofText("rout other: str (s: str)\n  cond s = \"\"\n    s <- s & s\n" + shared + "  loop 1\n"));
  std::vector<std::uint64_t> both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  EXPECT_FALSE(both.empty());
}

SimilarProgram mProgram(const std::string& learner, const std::string& text) {
  return {learner, learner + ".tam", text, fingerprint_ofText(text), 0};
}

TEST(GradeSimilar, ExcludedPassagesCountForNoPair) {
  SimilarExercise e;
  e.programs = {mProgram("a", kProgram), mProgram("b", kDisguised), mProgram("c", kProgram)};
  similar_score(e, fingerprint_hashes(fingerprint_ofText(kProgram)));
  EXPECT_TRUE(e.pairs.empty());
  for (const SimilarProgram& p : e.programs) EXPECT_EQ(p.distinct, 0u);

  SimilarExercise kept;
  kept.programs = {mProgram("a", kProgram), mProgram("b", kDisguised)};
  similar_score(kept, {});
  ASSERT_EQ(kept.pairs.size(), 1u);
  EXPECT_EQ(kept.pairs[0].score, 1.0);
  EXPECT_EQ(similar_scoreText(kept.pairs[0].score), "1.000");
}

SimilarExercise mCopies(std::size_t n) {
  SimilarExercise e;
  for (std::size_t i = 0; i < n; ++i) e.programs.push_back(mProgram(std::to_string(i), kProgram));
  return e;
}

TEST(GradeSimilar, APassageMostOfALargeClassWritesIsNoLead) {
  SimilarExercise large = mCopies(kSimilarCommonFrom);
  similar_score(large, {});
  EXPECT_GT(large.commonExcluded, 0u);
  EXPECT_TRUE(large.pairs.empty());
  // Below that size every passage counts.
  SimilarExercise small = mCopies(kSimilarCommonFrom - 1);
  similar_score(small, {});
  EXPECT_EQ(small.commonExcluded, 0u);
  EXPECT_EQ(small.pairs.size(), (kSimilarCommonFrom - 1) * (kSimilarCommonFrom - 2) / 2);
}

TEST(GradeSimilar, TheCsvListsPairsHighestFirstWithTheScoreLast) {
  SimilarClass found;
  found.exercises.resize(2);
  found.exercises[0].name = "01-a";
  found.exercises[0].programs = {mProgram("ann", kProgram), mProgram("bo, b", kProgram)};
  found.exercises[0].pairs = {{0, 1, 3, 0.25}};
  found.exercises[1].name = "02-b";
  found.exercises[1].programs = found.exercises[0].programs;
  found.exercises[1].pairs = {{0, 1, 9, 0.875}};
  EXPECT_EQ(similar_csv(found),
            "exercise,learner a,learner b,score\n02-b,ann,\"bo, b\",0.875\n01-a,ann,\"bo, b\",0.250\n");
}

// The page shows any program as text: its bytes made valid UTF-8, its
// markup escaped, the shared lines marked and led to their partners.
TEST(GradeSimilar, ThePageShowsTheTwoProgramsOfAPairAsText) {
  SimilarClass found;
  found.exercises.resize(1);
  SimilarExercise& e = found.exercises[0];
  e.name = "01-a";
  e.programs = {mProgram("<ann>", std::string(kProgram) + "{ \xff\x01 }\n"), mProgram("bob", kDisguised)};
  similar_score(e, {});
  std::string page = similar_html(found);
  EXPECT_NE(page.find("{ \\xFF\\x01 }"), std::string::npos);
  EXPECT_EQ(page.find("<ann>"), std::string::npos);
  EXPECT_NE(page.find("<h3 id=\"p-01-a._3Cann_3E.bob\">&lt;ann&gt; and bob: score 1.000</h3>"), std::string::npos);
  // ann's first routine is bob's second, at his line 7.
  EXPECT_NE(page.find("<span class=\"line m\"><span class=\"ln\">1</span><span class=\"to\">bob 7</span>"),
            std::string::npos);
  EXPECT_NE(page.find("A score is a lead for a conversation, not a proof."), std::string::npos);
}

}  // namespace
}  // namespace tami
