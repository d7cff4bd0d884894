/*
 * Checks how the source reader turns files into a stream of characters: how bytes are cut into
 * line pieces, where an included name is looked up, and how includes stack and unwind. The tests
 * write small files, open them with ib_include and walk them with ib_get, which looks at the
 * current character without moving, and ib_seek, which steps past it. The reader's position,
 * gsCurrentFilename and gnCurrentLine are shared state, so a test with several rows restarts the
 * reader with ib_deinit and ib_init before each row.
 */
#include "lexer/ib.h"

#include <gtest/gtest.h>

#include <string>

#include "lexer_fixture.h"
#include "report/global.h"

namespace tami {
namespace {

using lextest::SourceDir;

class SourceBuffer : public SourceDir {
 protected:
  // The character stream of a file, each used-up line shown as "|", up to the
  // end of input (the bound only stops a broken reader).
  static std::string stream(const std::string& bytes) {
    write("s.tam", bytes);
    ib_include("s.tam");
    std::string out;
    for (int k = 0; k < 10000 && ib_get() != kEndOfInput; ++k) {
      int c = ib_get();
      // The end of a piece reads as 0 and becomes "|". A NUL byte in the file ends its piece too,
      // so the two look the same here.
      out += c == 0 ? '|' : static_cast<char>(c);
      ib_seek();
    }
    return out;
  }
};

// A piece holds at most 255 bytes, its newline included. 254 characters and "\n" make exactly 255
// and stay together, while 255 characters leave the newline to start the next piece. The NUL row
// passes its length, 7, since a plain C string would stop at the NUL.
TEST_F(SourceBuffer, CutsLinesAsALineReaderOf255BytesWould) {
  const std::string x255(255, 'x');
  const struct {
    const char* what;
    std::string bytes;
    std::string expected;
  } rows[] = {
      {"final newline gives an extra empty line", "a\nb\n", "a\n|b\n||"},
      {"no final newline, no extra line", "a\nb", "a\n|b|"},
      {"empty file is one empty line", "", "|"},
      {"300 characters are two pieces", std::string(300, 'x') + "\n", x255 + "|" + std::string(45, 'x') + "\n||"},
      {"a full last piece is followed by an empty line", x255, x255 + "||"},
      {"254 characters and the newline fit in one piece", std::string(254, 'x') + "\n", std::string(254, 'x') + "\n||"},
      {"255 characters push the newline into a piece of its own", x255 + "\n", x255 + "|\n||"},
      {"CR before LF is dropped", "a\r\nb\r\n", "a\n|b\n||"},
      {"only the CR next to the LF goes", "a\r\r\nb\rc", "a\r\n|b\rc|"},
      {"NUL ends the piece", std::string("ab\0cd\nx", 7), "ab|x|"},
      {"127 ends the input",
       "ab\x7f"
       "cd\nef\n",
       "ab"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // End of input is a lasting state, so each row needs a fresh reader.
    ib_deinit();
    ib_init();
    EXPECT_EQ(stream(row.bytes), row.expected);
  }
}

TEST_F(SourceBuffer, EndOfInputStaysAndEmptyStackReadsALineUsedUp) {
  EXPECT_EQ(ib_get(), kLineUsedUp);
  ib_seek();  // harmless without a buffer
  EXPECT_EQ(stream("a"), "a|");
  for (int k = 0; k < 3; ++k) {
    ib_seek();
    EXPECT_EQ(ib_get(), kEndOfInput);
  }
}

// Read through a signed char these two bytes would come back as -1 and -128.
TEST_F(SourceBuffer, HighBytesAreUnsigned) {
  write("h.tam", "\xff\x80");
  ib_include("h.tam");
  EXPECT_EQ(ib_get(), 255);
  ib_seek();
  EXPECT_EQ(ib_get(), 128);
}

TEST_F(SourceBuffer, CurrentLineIsThePieceUpToItsFirstNul) {
  // The first piece is 9 bytes and the second 6, which makes the length 15. It has to be given
  // because the text holds a NUL.
  write("l.tam", std::string("  x <- 1\nab\0cd\n", 15));
  ib_include("l.tam");
  EXPECT_EQ(ib_currentLine(), "  x <- 1\n");
  while (ib_get() != kLineUsedUp) ib_seek();
  // Steps from the used-up end of the first piece onto the second, whose "cd" lies behind the NUL
  // and does not show.
  ib_seek();
  EXPECT_EQ(ib_currentLine(), "ab");
}

TEST_F(SourceBuffer, MainFileFallsBackToTamAndIsNamedByItsPath) {
  write("prog.tam", "x");
  ib_include("prog");
  EXPECT_EQ(gsCurrentFilename, "prog.tam");
  EXPECT_EQ(gnCurrentLine, 1);
  EXPECT_EQ(ib_get(), 'x');
}

// A directory with the right name does not end the search, which goes on to the name with ".tam"
// added.
TEST_F(SourceBuffer, DirectoryIsNotASourceFile) {
  std::filesystem::create_directory("d");
  write("d.tam", "y");
  ib_include("d");
  EXPECT_EQ(gsCurrentFilename, "d.tam");
  EXPECT_EQ(ib_get(), 'y');
}

// Each row: files present (name, first character), then the name included
// from src/main and the path that must win.
TEST_F(SourceBuffer, TriesNameThenTamThenEachPrefixInOrder) {
  // clang-format off
  const struct {
    std::vector<std::string> files;
    const char* include;
    const char* opened;
  } rows[] = {
      {{"util", "util.tam", "src/util"}, "util", "util"},
      {{"util.tam", "src/util"}, "util", "util.tam"},
      {{"src/util", "src/util.tam"}, "util", "src/util"},
      {{"src/util.tam"}, "util", "src/util.tam"},
      {{"src/util.tam.tam"}, "util.tam", "src/util.tam.tam"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.opened);
    ib_deinit();
    // Files left by the row before could win the search, so they go first.
    std::filesystem::remove_all("src");
    for (const char* f : {"util", "util.tam"}) std::filesystem::remove(f);
    ib_init();
    write("src/main.tam", "m\n");
    for (const std::string& f : row.files) write(f, "u\n");
    ib_include("src/main");
    EXPECT_EQ(gsCurrentFilename, "src/main.tam");
    ib_include(row.include);
    EXPECT_EQ(gsCurrentFilename, row.opened);
    EXPECT_EQ(ib_get(), 'u');
  }
}

// "lib\\a" leaves the prefix "lib\\" behind even after its file is exhausted, which is how plain
// "b" is found later from main.
TEST_F(SourceBuffer, PrefixesOutliveTheirFileAndBothSlashesCount) {
  write("main.tam", "m\n");
  write("lib\\a.tam", "a");
  write("lib\\b.tam", "b");
  write("inc/c.tam", "c");
  write("inc/d.tam", "d");
  ib_include("main");
  ib_include("lib\\a");  // a file name with a backslash in it here, still a prefix
  EXPECT_EQ(ib_get(), 'a');
  ib_seek();
  ib_seek();  // exhausted: back in main
  EXPECT_EQ(gsCurrentFilename, "main.tam");
  ib_include("b");
  EXPECT_EQ(gsCurrentFilename, "lib\\b.tam");
  ib_include("inc/c");
  ib_include("d");
  EXPECT_EQ(gsCurrentFilename, "inc/d.tam");
}

TEST_F(SourceBuffer, LeavingAnIncludeRestoresNameAndDirectiveLineMinusOne) {
  write("main.tam", "a\n");
  write("inc.tam", "b");
  ib_include("main.tam");
  gnCurrentLine = 5;
  ib_include("inc");
  EXPECT_EQ(gnCurrentLine, 1);
  EXPECT_EQ(gsCurrentFilename, "inc.tam");
  ib_seek();  // past "b"
  EXPECT_EQ(ib_get(), kLineUsedUp);
  ib_seek();  // the included file is exhausted
  EXPECT_EQ(gsCurrentFilename, "main.tam");
  EXPECT_EQ(gnCurrentLine, 4);
  EXPECT_EQ(ib_get(), 'a');  // main had not moved: nothing was read from it
}

// The blank after "$" belongs to the name and the newline does not, so the file needs a leading
// blank in its name. The second call finds "q" instead of "$", returns 0 and leaves the reader
// where it was.
TEST_F(SourceBuffer, DirectiveNameIsTheVerbatimRestOfTheLine) {
  write("main.tam", "$ lib two\nz");
  write(" lib two.tam", "q");
  ib_include("main.tam");
  EXPECT_EQ(mCheckForInclude(), 1);
  EXPECT_EQ(gsCurrentFilename, " lib two.tam");
  EXPECT_EQ(ib_get(), 'q');
  EXPECT_EQ(mCheckForInclude(), 0);
  EXPECT_EQ(ib_get(), 'q');
}

TEST_F(SourceBuffer, DirectiveOnALastLineWithoutNewlineTakesAllOfIt) {
  write("main.tam", "x\n$lib");
  write("lib", "q");
  ib_include("main.tam");
  // Three steps pass "x", the newline and the used-up end, which puts the reader on "$".
  ib_seek();
  ib_seek();
  ib_seek();
  EXPECT_EQ(mCheckForInclude(), 1);
  EXPECT_EQ(gsCurrentFilename, "lib");
}

TEST_F(SourceBuffer, Byte127EndsADirectiveNameAndTheInputAfterTheInclude) {
  write("main.tam", "$lib\x7fgarbage\nmore\n");
  write("lib.tam", "q");
  ib_include("main.tam");
  EXPECT_EQ(mCheckForInclude(), 1);
  EXPECT_EQ(gsCurrentFilename, "lib.tam");
  // One step passes "q", the next leaves lib.tam. Main then stands at the 127, so "more" is not
  // reached.
  ib_seek();
  ib_seek();
  EXPECT_EQ(gsCurrentFilename, "main.tam");
  EXPECT_EQ(ib_get(), kEndOfInput);
}

TEST_F(SourceBuffer, RecordsEveryOpenedSourceOnce) {
  write("main.tam", "m");
  write("inc.tam", "");
  ib_include("main");
  ib_include("inc");
  // An empty file is a single used-up line, so one step leaves it.
  ib_seek();          // back in main
  ib_include("inc");  // the same file again, one after the other: legal
  std::vector<fileid> expected{*sysfile_idOfPath("main.tam"), *sysfile_idOfPath("inc.tam")};
  EXPECT_EQ(ib_sourceFiles(), expected);
  ib_deinit();
  ib_init();
  EXPECT_TRUE(ib_sourceFiles().empty());
}

TEST_F(SourceBuffer, MissingFileIsFatalP04WithTheNameAsWritten) {
  write("main.tam", "m");
  ib_include("main");
  gnErrors = 0;
  EXPECT_FATAL(ib_include("sub/none"),
               "^\\*\\* Error P04: Error opening file: sub/none\n"
               "\\*\\* \\(continued\\.\\.\\.\\) Also attempted with \"\\.tam\"\n"
               "\\*\\* Fatal Error: Terminating program\\.\\.\\.\n$");
}

// Files are compared by identity, not by the name written, and both the outer file and the
// innermost one count as open.
TEST_F(SourceBuffer, IncludingAFileStillOpenIsFatalP05) {
  write("a.tam", "x");
  write("b.tam", "y");
  // The system resolves "sub/.." only if sub exists.
  std::filesystem::create_directory("sub");
  ib_include("a");
  ib_include("b");
  // The same file under another name is still the same file.
  EXPECT_FATAL(ib_include("sub/../a.tam"),
               "^\\*\\* Error P05: File already included: sub/\\.\\./a\\.tam\n"
               "\\*\\* Fatal Error: Terminating program\\.\\.\\.\n$");
  EXPECT_FATAL(ib_include("b"), "P05: File already included: b\n");
}

}  // namespace
}  // namespace tami
