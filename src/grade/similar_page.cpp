// similar.html: for each exercise the pairs, highest score first, and for the
// closest ones the two programs side by side with the lines their shared
// passages cover marked, each with the line of the other program it matches.
#include <map>

#include "grade/html.h"
#include "grade/record.h"
#include "grade/similar.h"

namespace tami {

namespace {

// Pairs listed per exercise, and of those, the ones shown side by side.
constexpr std::size_t kPairsListed = 50;
constexpr std::size_t kPairsShown = 20;
// A listed pair also needs this score to be shown side by side; mShown applies both limits.
constexpr double kShownFrom = 0.5;

// mSide and mExercise write these class names. In print a marked line is bold instead of coloured;
// on a narrow screen the two programs stand one under the other.
constexpr std::string_view kStyle = R"(
td.n { text-align: right; font-variant-numeric: tabular-nums; }
.pair { display: grid; grid-template-columns: 1fr 1fr; gap: .6rem; }
.side { min-width: 0; border: 1px solid #ccc; }
.side h4 { margin: 0; padding: .2rem .5rem; background: #f1f1f1; font-size: .95rem; overflow-wrap: anywhere; }
.line { display: block; padding: 0 .4rem; }
.line.m { background: #ffe9a8; }
.ln { display: inline-block; min-width: 2.2rem; color: #777; user-select: none; }
.to { float: right; color: #7a5a00; font-size: 11px; padding-left: .4rem; }
@media (max-width: 44rem) { .pair { grid-template-columns: 1fr; } }
@media print { .line.m { background: none; font-weight: bold; } }
)";

// Entry i has to be line i of the fingerprints, so the text is split before its lines are cleaned.
// A final newline leaves an empty last piece, which is dropped: two lines with their newlines give
// two entries, not three. An empty text gives one empty line.
std::vector<std::string> mLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + from, end - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(record_clean(line));
    from = end + 1;
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

// For each line of `self` that a passage shared with `other` covers, the
// line of `other` it matches (from 0); -1 where none does.
std::vector<int> mMatches(const SimilarProgram& self, const SimilarProgram& other, std::size_t lineCount) {
  std::map<std::uint64_t, const Fingerprint*> first;
  // emplace keeps the first print of a hash, so a passage repeated in other is matched to its
  // first entry in prints. Excluded passages are gone from prints after scoring and mark nothing.
  for (const Fingerprint& f : other.prints) first.emplace(f.hash, &f);
  std::vector<int> to(lineCount, -1);
  for (const Fingerprint& f : self.prints) {
    auto at = first.find(f.hash);
    if (at == first.end()) continue;
    // A line already matched keeps its first match. The other passage may cover fewer lines: 4 to
    // 6 against 10 to 11 gives 10, 11 and 11. The bounds keep a print from reaching outside the
    // lines of the text.
    for (int line = f.firstLine; line <= f.lastLine && line < static_cast<int>(lineCount); ++line)
      if (line >= 0 && to[static_cast<std::size_t>(line)] < 0)
        to[static_cast<std::size_t>(line)] =
            std::min(at->second->firstLine + (line - f.firstLine), at->second->lastLine);
  }
  return to;
}

// Called twice for a pair, with the programs swapped, so each side is marked from its own prints
// and points at the other.
std::string mSide(const SimilarProgram& self, const SimilarProgram& other) {
  std::vector<std::string> lines = mLines(self.text);
  std::vector<int> to = mMatches(self, other, lines.size());
  std::string out =
      "<div class=\"side\"><h4>" + html_escape(self.learner) + " · " + html_escape(self.shown) + "</h4><pre>";
  // Lines count from 0 inside and are shown from 1. No newline follows them, as the style makes
  // .line a block.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool marked = to[i] >= 0;
    out += std::string("<span class=\"line") + (marked ? " m" : "") + "\"><span class=\"ln\">" + std::to_string(i + 1) +
           "</span>";
    if (marked) out += "<span class=\"to\">" + html_escape(other.learner) + " " + std::to_string(to[i] + 1) + "</span>";
    out += html_escape(lines[i]) + "</span>";
  }
  return out + "</pre></div>";
}

// The link in the table and the heading it leads to both take their id from here, so they agree.
// The exercise is part of it because the same two learners can pair up in several exercises.
std::string mPairId(const SimilarExercise& e, const SimilarPair& p) {
  return "p-" + html_id(e.name) + "." + html_id(e.programs[p.a].learner) + "." + html_id(e.programs[p.b].learner);
}

// rank is the position in pairs, highest score first, so the shown pairs are an unbroken run from
// the start. A score of 0.9 at rank 20 is not shown, nor is 0.49 at rank 3.
bool mShown(const SimilarPair& p, std::size_t rank) { return rank < kPairsShown && p.score >= kShownFrom; }

std::string mExercise(const SimilarExercise& e) {
  std::string out = "<section id=\"x-" + html_id(e.name) + "\">\n<h2>" + html_escape(e.name) + "</h2>\n<p>" +
                    std::to_string(e.programs.size()) + " programs";
  if (e.starterExcluded) out += "; the kit's starter left out";
  if (e.commonExcluded > 0)
    out += "; " + std::to_string(e.commonExcluded) + " fingerprints that more than half of the programs share left out";
  out += ".</p>\n";
  // This return closes the section itself, as the end of the function is not reached.
  if (e.pairs.empty())
    return out + "<p>No pair scores " + similar_scoreText(kSimilarFloor) + " or more.</p>\n</section>\n";
  out +=
      "<div class=\"scroll\"><table>\n<tr><th>learner a</th><th>learner b</th><th>score</th><th>fingerprints "
      "shared</th></tr>\n";
  for (std::size_t i = 0; i < e.pairs.size() && i < kPairsListed; ++i) {
    const SimilarPair& p = e.pairs[i];
    std::string score = similar_scoreText(p.score);
    if (mShown(p, i)) score = "<a href=\"#" + mPairId(e, p) + "\">" + score + "</a>";
    out += "<tr><td>" + html_escape(e.programs[p.a].learner) + "</td><td>" + html_escape(e.programs[p.b].learner) +
           "</td><td class=\"n\">" + score + "</td><td class=\"n\">" + std::to_string(p.shared) + "</td></tr>\n";
  }
  out += "</table></div>\n";
  // With 63 pairs, 50 are listed and 13 are counted here.
  if (e.pairs.size() > kPairsListed)
    out += "<p>" + std::to_string(e.pairs.size() - kPairsListed) + " more pairs are in similar.csv.</p>\n";
  // Stopping at the first pair not shown loses none, as scores do not rise again. Each pair shown
  // has its row and link above, because kPairsShown is below kPairsListed.
  for (std::size_t i = 0; i < e.pairs.size() && mShown(e.pairs[i], i); ++i) {
    const SimilarPair& p = e.pairs[i];
    const SimilarProgram& a = e.programs[p.a];
    const SimilarProgram& b = e.programs[p.b];
    out += "<h3 id=\"" + mPairId(e, p) + "\">" + html_escape(a.learner) + " and " + html_escape(b.learner) +
           ": score " + similar_scoreText(p.score) + "</h3>\n<div class=\"pair\">" + mSide(a, b) + mSide(b, a) +
           "</div>\n";
  }
  return out + "</section>\n";
}

}  // namespace

std::string similar_html(const SimilarClass& found) {
  std::string body = "<h1>Similar programs</h1>\n";
  body +=
      "<p class=\"note\">A score is a lead for a conversation, not a proof. It says how much of two programs "
      "is the same once names, literals, comments, blanks and the order of the routines are set aside: "
      "learners taught together, a short exercise or a common way of writing it bring programs close "
      "without any copying. Read the two programs, then talk with the learners.</p>\n";
  // The numbers come from the constants themselves, so the text follows when they change.
  body +=
      "<p>Found on this machine; nothing was sent anywhere. A score, from 0 to 1, is the share of the two "
      "programs' fingerprints that both hold: each fingerprint stands for " +
      std::to_string(kFingerprintK) + " tokens in a row, and any run of " + std::to_string(kFingerprintGuarantee) +
      " tokens two programs share gives them one in common. Pairs below " + similar_scoreText(kSimilarFloor) +
      " are not listed; the closest pairs are shown side by side, each marked line with the line of the "
      "other program it matches.</p>\n";
  if (!found.templates.empty()) {
    body += "<p>Left out of every exercise: the templates";
    for (const std::string& t : found.templates) {
      body += ' ';
      body += html_escape(t);
    }
    body += ".</p>\n";
  }
  for (const std::string& note : found.notes) body += "<p>Note: " + html_escape(note) + "</p>\n";
  // The links lead to the section ids mExercise writes, so both places must build them alike.
  if (!found.exercises.empty()) {
    body += "<p>";
    for (const SimilarExercise& e : found.exercises)
      body += "<a href=\"#x-" + html_id(e.name) + "\">" + html_escape(e.name) + "</a> ";
    body += "</p>\n";
  }
  for (const SimilarExercise& e : found.exercises) body += mExercise(e);
  return html_page("Similar programs", kStyle, body);
}

}  // namespace tami
