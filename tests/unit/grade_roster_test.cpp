// The learners of a download, in each layout it can have: a scratch folder
// laid out as the platform lays it out.
#include "grade/roster.h"

#include <gtest/gtest.h>

#include "check/kit.h"

namespace tami {
namespace {

namespace fs = std::filesystem;

// Lays out small downloads in a scratch folder and checks which layout roster_read sees and which
// learners and files it finds. Each test writes its files with File, reads the folder and flattens
// the roster through Learners into one line a learner, so that ids, folders, file names and the
// paths shown are compared at once. Every test gets a fresh folder, removed afterwards, because
// the layout is judged from what lies in it.
class RosterLayouts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<fs::path> work = kit_makeWorkDir();
    ASSERT_TRUE(work);
    root = *work;
  }
  void TearDown() override { fs::remove_all(root); }
  void File(const std::string& path, const std::string& bytes = "x\n") {
    // A path without a folder lands in the root itself, which is how the Canvas test lays out its
    // files.
    fs::create_directories((root / path).parent_path());
    kit_write(root / path, bytes);
  }
  // "ID: file=shown ..." for each learner.
  std::vector<std::string> Learners(const Roster& roster) {
    std::vector<std::string> out;
    for (const Learner& l : roster.learners) {
      std::string line = l.id + ":" + (l.dir.empty() ? "" : " in " + l.dir.filename().string());
      // Throws when a file has no shown path, so the two maps must have the same names.
      for (const auto& [name, path] : l.files) line += " " + name + "=" + l.shown.at(name);
      out.push_back(line);
    }
    return out;
  }
  fs::path root;
};

TEST_F(RosterLayouts, AFolderPerLearner) {
  // Written before ann's, yet expected after hers: the learners come out sorted.
  File("bob/01-greeting.tam");
  File("ann/01-greeting.tam");
  File("ann/greet.tam");
  File("notes.txt");  // no learner's
  Roster roster = roster_read(root);
  EXPECT_EQ(roster.layout, RosterLayout::plain);
  EXPECT_EQ(Learners(roster),
            (std::vector<std::string>{"ann: in ann 01-greeting.tam=ann/01-greeting.tam greet.tam=ann/greet.tam",
                                      "bob: in bob 01-greeting.tam=bob/01-greeting.tam"}));
}

TEST_F(RosterLayouts, MoodleGivesAFolderPerParticipantAndSubmissionKind) {
  File("Ann Smith_1001_assignsubmission_file_/01-greeting.tam");
  File("Bob Jones_1002_assignsubmission_file_/02-sum.tam");
  // Bob's second folder joins the first under one id. His files then lie in two folders, so he has
  // no single one, and his expected line lacks the " in " that Ann's has.
  File("Bob Jones_1002_assignsubmission_onlinetext_/onlinetext.html");
  Roster roster = roster_read(root);
  EXPECT_EQ(roster.layout, RosterLayout::moodle);
  EXPECT_EQ(Learners(roster),
            (std::vector<std::string>{"Ann Smith_1001: in Ann Smith_1001_assignsubmission_file_ "
                                      "01-greeting.tam=Ann Smith_1001_assignsubmission_file_/01-greeting.tam",
                                      "Bob Jones_1002: 02-sum.tam=Bob Jones_1002_assignsubmission_file_/02-sum.tam "
                                      "onlinetext.html=Bob Jones_1002_assignsubmission_onlinetext_/onlinetext.html"}));
}

TEST_F(RosterLayouts, CanvasKeepsTheLatestOfAResubmittedFile) {
  // The highest number before the file name wins, here 5007 over 5004 and 5001. The files are
  // written out of that order, and the -2 is dropped to give back the name 01-greeting.tam.
  File("smithann_1001_5001_01-greeting.tam", "first\n");
  File("smithann_1001_5007_01-greeting-2.tam", "third\n");
  File("smithann_1001_5004_01-greeting-1.tam", "second\n");
  // The -1 is dropped even with no plain data.txt beside it.
  File("smithann_1001_5002_data-1.txt");
  // The LATE mark is not part of the id, which stays jonesbob_1002.
  File("jonesbob_LATE_1002_5003_02-sum.tam");
  Roster roster = roster_read(root);
  EXPECT_EQ(roster.layout, RosterLayout::canvas);
  EXPECT_EQ(Learners(roster),
            (std::vector<std::string>{"jonesbob_1002: 02-sum.tam=jonesbob_LATE_1002_5003_02-sum.tam",
                                      "smithann_1001: 01-greeting.tam=smithann_1001_5007_01-greeting-2.tam "
                                      "data.txt=smithann_1001_5002_data-1.txt"}));
  EXPECT_EQ(kit_read(roster.learners[1].files.at("01-greeting.tam")), "third\n");
}

TEST_F(RosterLayouts, AMissingFolderIsNamedAsUnread) {
  Roster roster = roster_read(root / "none");
  EXPECT_TRUE(roster.learners.empty());
  ASSERT_EQ(roster.unread.size(), 1u);
  EXPECT_NE(roster.unread[0].find("none: "), std::string::npos);
}

}  // namespace
}  // namespace tami
