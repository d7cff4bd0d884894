// The lexer serves one program at a time, so every program is fingerprinted
// first, in turn; the pairs of the exercises are then scored side by side.
#include "grade/similar.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "check/kit.h"
#include "grade/grading.h"
#include "grade/record.h"
#include "grade/results.h"
#include "grade/roster.h"

namespace tami {

namespace {

namespace fs = std::filesystem;

constexpr const char* kExtension = ".tam";

// Asking the size first refuses a program over the limit without reading it; a missing file gives
// nullopt, not an exception.
std::optional<std::string> mReadProgram(const fs::path& file) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > kSimilarMaxProgramBytes) return std::nullopt;
  return kit_read(file, kSimilarMaxProgramBytes);
}

// The exercises: the kit's, each with its starter, or else every program
// name the class handed in.
std::vector<std::pair<std::string, fs::path>> mExercises(const SimilarCall& call, const Roster& roster) {
  std::vector<std::pair<std::string, fs::path>> out;
  if (call.kit) {
    for (const KitExercise& e : grading_exercises(*call.kit)) out.emplace_back(e.name, e.dir / "starter.tam");
    return out;
  }
  for (const Learner& learner : roster.learners)
    for (const auto& [name, path] : learner.files) {
      std::string_view n = name;
      // A file named just .tam would give an exercise without a name, so it is skipped; sum.tam
      // gives sum.
      if (n.size() <= 4 || n.substr(n.size() - 4) != kExtension) continue;
      std::string exercise(n.substr(0, n.size() - 4));
      if (std::none_of(out.begin(), out.end(), [&](const auto& e) { return e.first == exercise; }))
        out.emplace_back(exercise, fs::path());
    }
  std::sort(out.begin(), out.end());
  return out;
}

// Pairs later name programs by their position here, so the order must not change after scoring. A
// learner without the file is passed over without a note.
SimilarExercise mGather(const std::string& name, const Roster& roster, std::vector<std::string>& notes) {
  SimilarExercise exercise;
  exercise.name = record_clean(name);
  for (const Learner& learner : roster.learners) {
    auto file = learner.files.find(name + kExtension);
    if (file == learner.files.end()) continue;
    auto shownAt = learner.shown.find(file->first);
    std::string shown = "SUBMISSIONS/" + record_clean(shownAt == learner.shown.end() ? file->first : shownAt->second);
    std::optional<std::string> text = mReadProgram(file->second);
    if (!text) {
      notes.push_back(shown + " is left out: it cannot be read, or it is larger than 1 MB");
      continue;
    }
    SimilarProgram program{record_clean(learner.id), shown, std::move(*text), {}, 0};
    program.prints = fingerprint_ofText(program.text);
    exercise.programs.push_back(std::move(program));
  }
  return exercise;
}

// Duplicates stay and the result is unsorted, so callers sort it before searching.
void mAdd(std::vector<std::uint64_t>& into, const std::vector<std::uint64_t>& hashes) {
  into.insert(into.end(), hashes.begin(), hashes.end());
}

// The passages more than half of the exercise's programs share.
std::vector<std::uint64_t> mCommon(const SimilarExercise& exercise) {
  std::vector<std::uint64_t> all, common;
  if (exercise.programs.size() < kSimilarCommonFrom) return common;
  // A program adds each of its hashes once, so the length of a run in the sorted list is the
  // number of programs that have it.
  for (const SimilarProgram& p : exercise.programs) mAdd(all, fingerprint_hashes(p.prints));
  std::sort(all.begin(), all.end());
  for (std::size_t i = 0, j = 0; i < all.size(); i = j) {
    for (j = i; j < all.size() && all[j] == all[i];) ++j;
    // Of 10 programs, a hash in 5 gives 10, which is not more than 10, and stays; one in 6 gives
    // 12 and is common.
    if ((j - i) * 2 > exercise.programs.size()) common.push_back(all[i]);
  }
  return common;
}

// excluded must be sorted for the binary search. distinct is counted after the removal, so scores
// weigh only what is left.
void mLeaveOut(SimilarProgram& p, const std::vector<std::uint64_t>& excluded) {
  std::erase_if(p.prints,
                [&](const Fingerprint& f) { return std::binary_search(excluded.begin(), excluded.end(), f.hash); });
  p.distinct = fingerprint_hashes(p.prints).size();
}

// Each distinct hash with the programs that have it, in order: `programs`
// holds them hash after hash, `starts` where each hash's run begins (and one
// past the last), `hashes` the hash of each run.
struct Postings {
  std::vector<std::uint64_t> hashes;
  std::vector<std::size_t> starts;
  std::vector<std::uint32_t> programs;
};

// If programs 0 and 2 have hash 5 and program 1 has hash 9, the result is hashes 5 9, starts 0 2 3
// and programs 0 2 1.
Postings mPostings(const SimilarExercise& exercise) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> all;
  for (std::size_t i = 0; i < exercise.programs.size(); ++i)
    for (std::uint64_t h : fingerprint_hashes(exercise.programs[i].prints))
      all.emplace_back(h, static_cast<std::uint32_t>(i));
  // Sorted by hash, then by program: each hash's entries stand together, and programs ascend
  // within a run, as the upper_bound in mPairsOf needs.
  std::sort(all.begin(), all.end());
  Postings p;
  for (const auto& [hash, program] : all) {
    if (p.hashes.empty() || p.hashes.back() != hash) {
      p.hashes.push_back(hash);
      p.starts.push_back(p.programs.size());
    }
    p.programs.push_back(program);
  }
  // This closing entry lets starts[run + 1] end the last run like the others.
  p.starts.push_back(p.programs.size());
  return p;
}

// The pairs of program a with each later program, from the runs of a's
// hashes: one row of counts at a time, so memory grows with the class, not
// with its square.
void mPairsOf(SimilarExercise& exercise, const Postings& postings, std::uint32_t a, std::vector<std::uint32_t>& row,
              std::vector<std::uint32_t>& touched) {
  // row must come in all zero and touched empty; both are left that way for the next a.
  for (std::uint64_t h : fingerprint_hashes(exercise.programs[a].prints)) {
    // The postings were built from these same prints, so the hash is found; prints must not change
    // in between.
    std::size_t run = static_cast<std::size_t>(std::lower_bound(postings.hashes.begin(), postings.hashes.end(), h) -
                                               postings.hashes.begin());
    auto first = postings.programs.begin() + static_cast<std::ptrdiff_t>(postings.starts[run]);
    auto last = postings.programs.begin() + static_cast<std::ptrdiff_t>(postings.starts[run + 1]);
    // Starting past a skips it and the programs before it, so a pair is counted once, with a below
    // b.
    for (auto b = std::upper_bound(first, last, a); b != last; ++b)
      if (row[*b]++ == 0) touched.push_back(*b);
  }
  std::sort(touched.begin(), touched.end());
  for (std::uint32_t b : touched) {
    std::size_t both = row[b];
    row[b] = 0;
    // Shared hashes over the union: with 40 and 30 distinct hashes and 20 in both, 20 / (40 + 30 -
    // 20) = 0.4. A touched program shares at least one hash, so the divisor is not zero.
    double score = static_cast<double>(both) /
                   static_cast<double>(exercise.programs[a].distinct + exercise.programs[b].distinct - both);
    if (score >= kSimilarFloor) exercise.pairs.push_back({a, b, both, score});
  }
  touched.clear();
}

}  // namespace

// The text is rounded, while the limits and the sorting use the full value: 0.4996 reads 0.500 but
// still counts as below 0.5.
std::string similar_scoreText(double score) {
  char text[16];
  std::snprintf(text, sizeof text, "%.3f", std::clamp(score, 0.0, 1.0));
  return text;
}

void similar_score(SimilarExercise& exercise, const std::vector<std::uint64_t>& excluded) {
  std::vector<std::uint64_t> out = excluded;
  // Counted before anything is left out, so the number can include hashes that are in excluded as
  // well.
  std::vector<std::uint64_t> common = mCommon(exercise);
  exercise.commonExcluded = common.size();
  mAdd(out, common);
  std::sort(out.begin(), out.end());
  // This must come before the postings, which would otherwise count excluded passages as shared.
  // The prints are cut down in place.
  for (SimilarProgram& p : exercise.programs) mLeaveOut(p, out);
  Postings postings = mPostings(exercise);
  std::vector<std::uint32_t> row(exercise.programs.size(), 0), touched;
  exercise.pairs.clear();
  for (std::size_t a = 0; a < exercise.programs.size(); ++a)
    mPairsOf(exercise, postings, static_cast<std::uint32_t>(a), row, touched);
  // Pairs arrive by a, then b, and the stable sort keeps that order among equal scores.
  std::stable_sort(exercise.pairs.begin(), exercise.pairs.end(),
                   [](const SimilarPair& x, const SimilarPair& y) { return x.score > y.score; });
}

// A template that cannot be read ends the run, since its passages would otherwise count as shared;
// an unreadable learner or program only becomes a note.
std::optional<SimilarClass> similar_run(const SimilarCall& call, std::string& problem) {
  SimilarClass found;
  std::vector<std::uint64_t> templates;
  for (const fs::path& file : call.templates) {
    std::optional<std::string> text = mReadProgram(file);
    std::error_code ec;
    if (!text || !fs::is_regular_file(file, ec)) {
      problem = "cannot read the template " + file.string();
      return std::nullopt;
    }
    mAdd(templates, fingerprint_hashes(fingerprint_ofText(*text)));
    found.templates.push_back(record_clean(file.string()));
  }
  Roster roster = roster_read(call.submissions);
  for (const std::string& why : roster.unread) found.notes.push_back("cannot read the learner " + record_clean(why));
  std::vector<std::vector<std::uint64_t>> excluded;
  for (const auto& [name, starter] : mExercises(call, roster)) {
    found.exercises.push_back(mGather(name, roster, found.notes));
    // Each exercise starts from its own copy, so one starter's passages still count in the other
    // exercises.
    std::vector<std::uint64_t> out = templates;
    std::error_code ec;
    // Without a kit the path is empty. A starter that cannot be read is no error: starterExcluded
    // stays false and only the templates are excluded.
    std::optional<std::string> text = starter.empty() ? std::nullopt : mReadProgram(starter);
    if (text && fs::is_regular_file(starter, ec)) {
      mAdd(out, fingerprint_hashes(fingerprint_ofText(*text)));
      found.exercises.back().starterExcluded = true;
    }
    excluded.push_back(std::move(out));
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < found.exercises.size();) similar_score(found.exercises[i], excluded[i]);
  };
  std::vector<std::jthread> threads;
  for (int t = 1; t < call.jobs; ++t) threads.emplace_back(work);
  work();
  return found;
}

std::string similar_csv(const SimilarClass& found) {
  std::string out = results_csvRow({"exercise", "learner a", "learner b", "score"});
  // a and b are positions within one exercise, so each pair has to travel with its exercise.
  std::vector<std::pair<const SimilarExercise*, const SimilarPair*>> all;
  for (const SimilarExercise& e : found.exercises)
    for (const SimilarPair& p : e.pairs) all.emplace_back(&e, &p);
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& x, const auto& y) { return x.second->score > y.second->score; });
  for (const auto& [e, p] : all)
    out += results_csvRow({e->name, e->programs[p->a].learner, e->programs[p->b].learner, similar_scoreText(p->score)});
  return out;
}

bool similar_write(const fs::path& dir, const SimilarClass& found, std::string& problem) {
  std::error_code ec;
  // A failure is not looked at here; it shows when the files cannot be written.
  fs::create_directories(dir, ec);
  bool written = results_writeWhole(dir / "similar.csv", similar_csv(found)) &&
                 results_writeWhole(dir / "similar.html", similar_html(found));
  if (!written) problem = "cannot write similar.csv and similar.html into " + dir.string();
  return written;
}

}  // namespace tami
