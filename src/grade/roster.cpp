// The layout is recognised from the names alone: Moodle when every folder is
// a participant's, Canvas when there are no folders and the files carry
// Canvas's prefixes, else the plain layout. Names are compared as bytes, so
// that the same download gives the same learners on every system.
#include "grade/roster.h"

#include <algorithm>
#include <optional>
#include <regex>

namespace tami {

namespace {

namespace fs = std::filesystem;

std::string mName(const fs::path& p) { return p.filename().string(); }

// The whole name must match, and the id is what precedes "_assignsubmission_". Both
// ann_42_assignsubmission_file_ and ann_42_assignsubmission_onlinetext_ give ann_42, which is how
// mFolders finds the folders of one participant.
std::optional<std::string> mMoodleId(const std::string& folder) {
  static const std::regex kParticipant("(.+_[0-9]+)_assignsubmission_[a-z]+_?");
  std::smatch m;
  if (!std::regex_match(folder, m, kParticipant)) return std::nullopt;
  return m[1].str();
}

// `name` is the file's name without its resubmission number, so all uploads of one file share it.
// `version` is that number, or 0 when there is none, and `attachment` settles equal versions.
struct CanvasFile {
  std::string id, name;
  long version = 0;
  long attachment = 0;
};

// smithann_12345_678901_03-fizzbuzz-1.tam, or with _LATE_ (_late_) after the name.
std::optional<CanvasFile> mCanvasFile(const std::string& file) {
  static const std::regex kFile("([^_]+)_(?:LATE_|late_)?([0-9]+)_([0-9]+)_(.+)");
  static const std::regex kVersion("(.+)-([0-9]{1,6})(\\.[^.]*)?");
  std::smatch m;
  if (!std::regex_match(file, m, kFile)) return std::nullopt;
  // For the name above, the id is smithann_12345 and the attachment 678901. An attachment number
  // longer than 15 digits is compared by its first 15.
  CanvasFile c{m[1].str() + "_" + m[2].str(), m[4].str(), 0, std::stol(m[3].str().substr(0, 15))};
  // The matches in `v` point into the string they were found in, so the match runs on a copy:
  // c.name is assigned while they are still being read.
  std::string name = c.name;
  std::smatch v;
  if (std::regex_match(name, v, kVersion)) {
    // 03-fizzbuzz-1.tam becomes 03-fizzbuzz.tam with version 1. The same name without "-1" does
    // not match and keeps version 0.
    c.name = v[1].str() + v[3].str();
    c.version = std::stol(v[2].str());
  }
  return c;
}

// The files of one folder (not those of its subfolders, which stay reachable through it).
bool mAddFiles(const fs::path& dir, const std::string& shownDir, Learner& learner, std::string& why) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) {
    why = ec.message();
    return false;
  }
  for (; it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string name = mName(it->path());
    // A name already taken from an earlier folder is replaced in both maps, so they keep
    // describing the same file. mFolders passes the folders in path order, so the last one wins.
    learner.files[name] = it->path();
    learner.shown[name] = shownDir + "/" + name;
  }
  if (ec) why = ec.message();
  return !ec;
}

// If reading fails, `why` is set and the entries read so far are still returned.
std::vector<fs::directory_entry> mEntries(const fs::path& dir, std::string& why) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) why = ec.message();
  // A directory is listed in no particular order. Sorting fixes which file wins when names collide
  // in mFolders or when uploads tie in mCanvas.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
  return entries;
}

// Needs roster.layout to be set already. Folders are grouped by id in a map, which also leaves the
// learners sorted by id.
void mFolders(Roster& roster, const std::vector<fs::directory_entry>& entries) {
  std::map<std::string, std::vector<fs::path>> folders;
  for (const fs::directory_entry& entry : entries) {
    std::error_code ec;
    if (!entry.is_directory(ec)) continue;
    std::string name = mName(entry.path());
    // In the Moodle layout the id has a value for every folder, because mLayout chooses that
    // layout only when all of them match; *id below relies on this.
    std::optional<std::string> id = roster.layout == RosterLayout::moodle ? mMoodleId(name) : name;
    folders[*id].push_back(entry.path());
  }
  for (auto& [id, dirs] : folders) {
    Learner learner{id, dirs.size() == 1 ? dirs[0] : fs::path(), {}, {}};
    std::string why;
    bool read = true;
    // mAddFiles stands to the left of &&, so the remaining folders are read even after one fails.
    // A single failure still moves the whole learner to `unread`, with the reason of the last
    // folder that failed.
    for (const fs::path& dir : dirs) read = mAddFiles(dir, mName(dir), learner, why) && read;
    if (read)
      roster.learners.push_back(std::move(learner));
    else
      roster.unread.push_back(id + ": " + why);
  }
}

// Keeps one upload per learner and file name. Each learner's `dir` stays empty, since the files do
// not lie there under their own names.
void mCanvas(Roster& roster, const std::vector<fs::directory_entry>& entries) {
  std::map<std::string, Learner> learners;
  std::map<std::pair<std::string, std::string>, CanvasFile> latest;
  for (const fs::directory_entry& entry : entries) {
    std::optional<CanvasFile> file = mCanvasFile(mName(entry.path()));
    std::error_code ec;
    if (!file || !entry.is_regular_file(ec)) continue;
    auto key = std::make_pair(file->id, file->name);
    auto [at, fresh] = latest.emplace(key, *file);
    // The version decides first and the attachment number only between equal versions: version 2
    // beats version 1 whatever their attachments. An older upload is skipped before it can touch
    // the learner's maps.
    if (!fresh && std::tie(file->version, file->attachment) < std::tie(at->second.version, at->second.attachment))
      continue;
    at->second = *file;
    Learner& learner = learners[file->id];
    learner.id = file->id;
    learner.files[file->name] = entry.path();
    learner.shown[file->name] = mName(entry.path());
  }
  for (auto& [id, learner] : learners) roster.learners.push_back(std::move(learner));
}

// A single folder that is not a participant's makes the layout plain: 2 Moodle names among 3
// folders are not enough. Any folder also rules out Canvas, while loose files do not disturb a
// Moodle layout. An empty download is plain.
RosterLayout mLayout(const std::vector<fs::directory_entry>& entries) {
  std::size_t folders = 0, moodle = 0, canvas = 0;
  for (const fs::directory_entry& entry : entries) {
    std::error_code ec;
    std::string name = mName(entry.path());
    if (entry.is_directory(ec)) {
      ++folders;
      moodle += mMoodleId(name) ? 1 : 0;
    } else if (mCanvasFile(name)) {
      ++canvas;
    }
  }
  if (folders > 0 && moodle == folders) return RosterLayout::moodle;
  if (folders == 0 && canvas > 0) return RosterLayout::canvas;
  return RosterLayout::plain;
}

}  // namespace

Roster roster_read(const fs::path& submissions) {
  Roster roster;
  std::string why;
  std::vector<fs::directory_entry> entries = mEntries(submissions, why);
  // A failure to list the download is recorded under its own path, and the entries that were read
  // are still used.
  if (!why.empty()) roster.unread.push_back(submissions.string() + ": " + why);
  roster.layout = mLayout(entries);
  if (roster.layout == RosterLayout::canvas)
    mCanvas(roster, entries);
  else
    mFolders(roster, entries);
  return roster;
}

const char* roster_layoutName(RosterLayout layout) {
  switch (layout) {
    case RosterLayout::moodle: return "a Moodle download";
    case RosterLayout::canvas: return "a Canvas download";
    case RosterLayout::plain: break;
  }
  return "a folder per learner";
}

}  // namespace tami
