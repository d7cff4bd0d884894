#pragma once
// tami-grade similar: for each exercise, the pairs of a class's programs that
// share most of their fingerprints (fingerprint.h) once the kit's starter, any
// template the teacher gives and the passages most of the class writes alike
// are left out. Everything happens on this machine; nothing is sent anywhere.
// A score is a lead for a conversation with the learners, not a proof.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "grade/fingerprint.h"

namespace tami {

// Pairs that share less than this share of their passages are not listed:
// any two programs of one exercise share a little.
inline constexpr double kSimilarFloor = 0.1;
// A program larger than this is left out, and named.
inline constexpr std::uintmax_t kSimilarMaxProgramBytes = 1 << 20;
// With this many programs of an exercise or more, a passage found in more
// than half of them is how the exercise is written, and counts for no pair.
inline constexpr std::size_t kSimilarCommonFrom = 10;

// Every text but a program's own is valid UTF-8 (record_clean); the page
// cleans a program's lines as it shows them.
struct SimilarProgram {
  std::string learner;
  std::string shown;  // SUBMISSIONS/... as the grader's files name it
  std::string text;
  std::vector<Fingerprint> prints;  // what is left once the excluded passages are out
  std::size_t distinct = 0;         // the distinct hashes among them
};

struct SimilarPair {
  std::size_t a = 0, b = 0;  // programs of the exercise, a's learner before b's
  std::size_t shared = 0;    // distinct hashes both have
  double score = 0;          // shared over the distinct hashes of either, 0..1
};

struct SimilarExercise {
  std::string name;
  std::vector<SimilarProgram> programs;  // by learner id
  std::vector<SimilarPair> pairs;        // score at least kSimilarFloor, highest first
  bool starterExcluded = false;
  std::size_t commonExcluded = 0;  // hashes most of the class shares
};

struct SimilarClass {
  std::vector<SimilarExercise> exercises;
  std::vector<std::string> templates;  // the files given with --template, as given
  std::vector<std::string> notes;      // what was left out, and why
};

struct SimilarCall {
  std::filesystem::path submissions;
  std::optional<std::filesystem::path> kit;
  std::vector<std::filesystem::path> templates;
  int jobs = 1;
};

// The class's pairs, or nullopt with `problem` set (a template that cannot be read).
std::optional<SimilarClass> similar_run(const SimilarCall& call, std::string& problem);
// One exercise's pairs from its programs and the hashes to leave out.
void similar_score(SimilarExercise& exercise, const std::vector<std::uint64_t>& excluded);
// The score as the files write it: three decimals.
std::string similar_scoreText(double score);
std::string similar_csv(const SimilarClass& found);
std::string similar_html(const SimilarClass& found);
// `tami-grade similar ...` from its words: 0 when the files are written, 2
// for a wrong call or a file that cannot be read or written.
int similar_command(int argc, char** argv);
// similar.csv and similar.html into `dir` (made if missing); false with `problem` set.
bool similar_write(const std::filesystem::path& dir, const SimilarClass& found, std::string& problem);

}  // namespace tami
