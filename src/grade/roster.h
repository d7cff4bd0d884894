#pragma once
// The learners of a class as a download of submissions lays them out: a
// folder per learner named by its id (the plain layout), a Moodle "download
// all submissions" (a folder per participant, NAME_ID_assignsubmission_KIND_),
// or a Canvas one (flat files NAME_USERID_ATTACHID_FILE, a resubmitted file
// with -1, -2 before its extension). Nothing is copied here: a learner whose
// files do not sit in one folder under their own names is staged by the run.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tami {

enum class RosterLayout { plain, moodle, canvas };

struct Learner {
  std::string id;
  // The folder that holds the learner's files under their own names, or
  // empty when they are scattered (Canvas, or Moodle folders of one participant).
  std::filesystem::path dir;
  std::map<std::string, std::filesystem::path> files;  // name -> where it is
  std::map<std::string, std::string> shown;            // name -> the same, relative to SUBMISSIONS
};

struct Roster {
  RosterLayout layout = RosterLayout::plain;
  std::vector<Learner> learners;    // sorted by id
  std::vector<std::string> unread;  // "ID: why" for each learner that could not be read
};

Roster roster_read(const std::filesystem::path& submissions);
const char* roster_layoutName(RosterLayout layout);

}  // namespace tami
