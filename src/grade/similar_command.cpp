// The words of `tami-grade similar`, and its summary on standard output.
#include <iostream>
#include <thread>

#include "grade/grading.h"
#include "grade/similar.h"

namespace tami {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSimilarUsage =
    "usage: tami-grade similar SUBMISSIONS --out DIR [--kit KIT] [--template FILE]...";

// The returned 2 is the exit status, so a caller can end with it; standard output stays free for
// the summary.
int mRefused(const std::string& message) {
  std::cerr << "tami-grade: " << message << "\n";
  return 2;
}

// Options may stand anywhere; each takes the word after it, --template as
// often as it is given.
std::optional<SimilarCall> mParse(int argc, char** argv, fs::path& out, std::string& problem) {
  SimilarCall call;
  std::vector<std::string> operands;
  // Word 0 is the program and word 1 is similar itself.
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    bool option = word == "--out" || word == "--kit" || word == "--template";
    // A lone dash is an operand, not an option.
    if (!option && word.size() > 1 && word[0] == '-') {
      problem = "unknown option " + word;
      return std::nullopt;
    }
    if (!option) {
      operands.push_back(word);
      continue;
    }
    // out must come in empty, as a filled one means --out was seen. The end of the words is tested
    // too, so argv[++i] below stays in range.
    if (i + 1 == argc || (word == "--out" && !out.empty()) || (word == "--kit" && call.kit)) {
      problem = i + 1 == argc ? word + " needs a value" : word + " is given twice";
      return std::nullopt;
    }
    // The value is taken whatever it looks like: --kit --out makes --out the kit.
    std::string value = argv[++i];
    if (word == "--out") out = value;
    if (word == "--kit") call.kit = value;
    if (word == "--template") call.templates.emplace_back(value);
  }
  if (operands.size() != 1 || out.empty()) {
    problem = kSimilarUsage;
    return std::nullopt;
  }
  call.submissions = operands[0];
  return call;
}

}  // namespace

int similar_command(int argc, char** argv) {
  fs::path out;
  std::string problem;
  std::optional<SimilarCall> call = mParse(argc, argv, out, problem);
  if (!call) return mRefused(problem);
  std::error_code ec;
  // The error_code form makes a missing path false instead of an exception.
  if (!fs::is_directory(call->submissions, ec)) return mRefused("no folder " + call->submissions.string());
  if (call->kit && grading_exercises(*call->kit).empty())
    return mRefused("no exercises in " + call->kit->string() + " (folders with cases/)");
  // hardware_concurrency may give 0 when the number is unknown; one job is then used.
  call->jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  std::optional<SimilarClass> found = similar_run(*call, problem);
  // Writing starts only after a run that succeeded; either one leaves its reason in problem.
  if (!found || !similar_write(out, *found, problem)) return mRefused(problem);
  std::size_t pairs = 0;
  for (const SimilarExercise& e : found->exercises) pairs += e.pairs.size();
  // Notes go to standard error and do not change the status, which is still 0.
  for (const std::string& note : found->notes) std::cerr << "tami-grade: note: " << note << "\n";
  std::cout << found->exercises.size() << (found->exercises.size() == 1 ? " exercise: " : " exercises: ") << pairs
            << " pairs scored " << similar_scoreText(kSimilarFloor) << " or more; they are in "
            << (out / "similar.csv").string() << " and " << (out / "similar.html").string() << "\n";
  return 0;
}

}  // namespace tami
