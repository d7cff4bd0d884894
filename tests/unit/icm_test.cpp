/*
 * Checks the store that holds a program's intermediate code. It begins in write mode, where
 * icm_put and icm_putline append and icm_replace overwrites; icm_reset switches it to read mode,
 * where icm_getnext, icm_get and icm_goto work on it from index 0. gxLast is the number of stored
 * statements and gxCurr the cursor. A call in the wrong mode or outside the bounds ends the
 * process with a report and status 0, so those checks use EXPECT_EXIT, which runs the call in a
 * child and leaves the parent's store as it was.
 */
#include "icode/icm.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/scope.h"
#include "core/sym.h"
#include "lexer/ib.h"
#include "report/global.h"

namespace tami {
namespace {

constexpr const char* kI01 = "I01: Intermediate code write attempt after reset";
constexpr const char* kI02 = "I02: Intermediate code read attempt before reset";
constexpr const char* kI03 = "I03: Intermediate code goto attempt before reset";
constexpr const char* kI04 = "I04: Current intermediate code index out of bounds";

statement mNop() { return statement_new(OP_nop, nullptr, nullptr, nullptr); }

class Icm : public ::testing::Test {
 protected:
  void SetUp() override {
    global_init();
    scope_init();
    icm_init();
  }
  // Takes things down in the reverse order of SetUp, the store before the scope and the scope
  // before the globals.
  void TearDown() override {
    icm_deinit();
    scope_deinit();
    global_deinit();
  }
  void fill(int n) {
    for (int k = 0; k < n; ++k) icm_put(mNop());
  }
};

// icm_put returns the index it filled, so after the third statement, at index 2, gxLast is 3.
TEST_F(Icm, AppendsInOrderAndReadsBackFromIndexZero) {
  EXPECT_EQ(icm_put(mNop()), 0);
  EXPECT_EQ(icm_put(statement_new(OP_stop, nullptr, nullptr, nullptr)), 1);
  EXPECT_EQ(icm_put(statement_new(OP_ret, nullptr, nullptr, nullptr)), 2);
  EXPECT_EQ(gxLast, 3);
  EXPECT_EQ(icm_isReadMode(), 0);
  icm_reset();
  EXPECT_EQ(icm_isReadMode(), 1);
  EXPECT_EQ(gxCurr, 0);
  for (int code : {OP_nop, OP_stop, OP_ret}) {
    statement* s = icm_getnext();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->opcode, code);
  }
  // The end is reported by null, and the cursor stays where it is.
  EXPECT_EQ(icm_getnext(), nullptr);
  EXPECT_EQ(gxCurr, 3);
  EXPECT_EQ(icm_getnext(), nullptr);
}

// Replacing is not appending: count and cursor both stay at 2. The statement keeps only the
// pointer to mainSym, which therefore has to outlive its use.
TEST_F(Icm, ReplacingTheEntryCallKeepsTheCount) {
  fill(2);
  sym mainSym;
  icm_replace(0, statement_new(OP_call, &mainSym, nullptr, nullptr));
  EXPECT_EQ(gxLast, 2);
  EXPECT_EQ(gxCurr, 2);
  icm_reset();
  statement* entry = icm_get(0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->opcode, OP_call);
  EXPECT_EQ(entry->operand1, &mainSym);
}

// Callers may keep pointers to statements while more are added. Filling to the very capacity would
// expose storage that moves as it grows.
TEST_F(Icm, StatementsStayPutWhileTheStoreGrows) {
  fill(1);
  statement* first = &gvProgram[0];
  fill(kMaxInstructions - 1);
  EXPECT_EQ(first, &gvProgram[0]);
}

TEST_F(Icm, WriteModeRefusesReadsAndCursorMoves) {
  fill(2);
  EXPECT_EXIT(icm_getnext(), ::testing::ExitedWithCode(0), kI02);
  EXPECT_EXIT(icm_get(0), ::testing::ExitedWithCode(0), kI02);
  EXPECT_EXIT(icm_goto(0), ::testing::ExitedWithCode(0), kI03);
}

TEST_F(Icm, ReadModeRefusesWrites) {
  fill(2);
  icm_reset();
  EXPECT_EXIT(icm_put(mNop()), ::testing::ExitedWithCode(0), kI01);
  // This fixture opens no source, so the report has to come from the mode and not from the line.
  EXPECT_EXIT(icm_putline(ib_currentLine()), ::testing::ExitedWithCode(0), kI01);
  EXPECT_EXIT(icm_replace(0, mNop()), ::testing::ExitedWithCode(0), kI01);
}

TEST_F(Icm, HoldsExactlyTheCapacity) {
  fill(kMaxInstructions);
  EXPECT_EQ(gxLast, kMaxInstructions);
  EXPECT_EXIT(icm_put(mNop()), ::testing::ExitedWithCode(0), kI04);
  EXPECT_EXIT(icm_putline(ib_currentLine()), ::testing::ExitedWithCode(0), kI04);
  // Fast mode stores no line instructions, yet a full store is still reported.
  gbFast = 1;
  EXPECT_EXIT(icm_putline(ib_currentLine()), ::testing::ExitedWithCode(0), kI04);
}

TEST_F(Icm, FatalReportsAreLocated) {
  fill(kMaxInstructions);
  // The location in the report is taken from these two globals at the moment of the failing call.
  gsCurrentFilename = "big.tam";
  gnCurrentLine = 9000;
  EXPECT_EXIT(icm_put(mNop()), ::testing::ExitedWithCode(0),
              "^\\*\\* Error \\(big\\.tam:9000\\) I04: Current intermediate code index out of "
              "bounds\n\\*\\* Fatal Error: Terminating program\\.\\.\\.\n$");
}

// With 3 statements, index 3 is a legal position that means the end and reads as null; 4 and -1
// are out of bounds. icm_get reads at an index without moving the cursor, which is why gxCurr
// stays 2.
TEST_F(Icm, CursorMovesUpToTheEnd) {
  fill(3);
  icm_reset();
  EXPECT_EQ(icm_goto(3), 3);
  EXPECT_EQ(icm_getnext(), nullptr);
  EXPECT_EQ(icm_goto(1), 1);
  ASSERT_NE(icm_getnext(), nullptr);
  EXPECT_EQ(gxCurr, 2);
  EXPECT_EQ(icm_get(3), nullptr);
  EXPECT_EQ(gxCurr, 2);
  EXPECT_EXIT(icm_goto(4), ::testing::ExitedWithCode(0), kI04);
  EXPECT_EXIT(icm_get(4), ::testing::ExitedWithCode(0), kI04);
  EXPECT_EXIT(icm_goto(-1), ::testing::ExitedWithCode(0), kI04);
}

// On a full store the end position lies one past the last slot, so it must give null without a
// statement being read there.
TEST_F(Icm, CursorOnAFullStore) {
  fill(kMaxInstructions);
  icm_reset();
  EXPECT_EQ(icm_goto(kMaxInstructions), kMaxInstructions);
  EXPECT_EQ(icm_get(kMaxInstructions), nullptr);
  EXPECT_EXIT(icm_goto(kMaxInstructions + 1), ::testing::ExitedWithCode(0), kI04);
}

// Read mode must not survive the restart, or the last icm_put would end the process.
TEST_F(Icm, InitAfterDeinitGivesAnEmptyWritableStore) {
  fill(5);
  icm_reset();
  icm_deinit();
  icm_init();
  EXPECT_EQ(gxLast, 0);
  EXPECT_EQ(gxCurr, 0);
  EXPECT_EQ(icm_isReadMode(), 0);
  EXPECT_EQ(icm_put(mNop()), 0);
}

// The line instruction reads the source reader's current line, so these
// tests give it a real file.
class IcmPutline : public Icm {
 protected:
  void SetUp() override {
    Icm::SetUp();
    std::string tmpl = (std::filesystem::temp_directory_path() / "icm_test_XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    ib_init();
  }
  void TearDown() override {
    ib_deinit();
    std::filesystem::remove_all(dir);
    Icm::TearDown();
  }
  // Opens a source whose first line is `line` and stores its line instruction.
  statement* putlineFor(const std::string& line) {
    std::string path = (dir / "src.tam").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // ib_include opens the file.
    std::ofstream(path, std::ios::binary) << line;
    ib_deinit();  // one main file per reader
    ib_init();
    ib_include(path);
    int before = gxLast;
    icm_putline(ib_currentLine());
    // Null tells the caller that nothing was stored, as in fast mode.
    if (gxLast != before + 1) return nullptr;
    return &gvProgram[static_cast<std::size_t>(before)];
  }
  std::filesystem::path dir;
};

TEST_F(IcmPutline, CarriesFileNameTrimmedTextAndLine) {
  statement* s = putlineFor("  rout main\n");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->opcode, OP_line);
  EXPECT_EQ(s->lineno, gnCurrentLine);
  EXPECT_EQ(s->lineno, 1);
  EXPECT_EQ(s->operand3, nullptr);
  // Both operands are string literals named after the file, even the second one, whose value is
  // the text of the line.
  for (const sym* operand : {s->operand1, s->operand2}) {
    ASSERT_NE(operand, nullptr);
    EXPECT_EQ(operand->representation, REP_literal);
    EXPECT_EQ(operand->type, T_str);
    EXPECT_EQ(operand->fixed, 0);
    EXPECT_FALSE(operand->temp);
    EXPECT_EQ(operand->name, gsCurrentFilename);
  }
  EXPECT_EQ(s->operand1->s, gsCurrentFilename);
  EXPECT_EQ(s->operand2->s, "rout main");
}

// As signed values the bytes from 128 up are negative and so count as at most 32. In the second
// row 0x80, 0xff and the blank go at the front and the blank, 0xc3, 0xa9 and newline at the back,
// while the 0x01 between x and y stays. A line with nothing left gives an empty string, not a
// missing operand.
TEST_F(IcmPutline, TrimsEveryByteUpTo32AsSigned) {
  const std::pair<std::string, std::string> rows[] = {
      {"\t _prim_cout \"a  b\" \r\n", "_prim_cout \"a  b\""},
      {"\x80\xff x\x01y \xc3\xa9\n", "x\x01y"},  // inner bytes are kept
      {"no newline", "no newline"},
      {"  \t \n", ""},
      {"", ""},
  };
  for (const auto& [line, text] : rows) {
    SCOPED_TRACE(line);
    statement* s = putlineFor(line);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->operand2, nullptr);
    EXPECT_EQ(s->operand2->s, text);
  }
}

TEST_F(IcmPutline, FastModeStoresNothing) {
  gbFast = 1;
  EXPECT_EQ(putlineFor("rout main\n"), nullptr);
  EXPECT_EQ(gxLast, 0);
}

}  // namespace
}  // namespace tami
