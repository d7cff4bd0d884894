// The Kelto intermediate file writer: one text record per stored instruction,
// for people to read. A file is either written completely or not left behind
// (a partly written regular file is removed), and a source file of the program
// is never overwritten.
#include "icode/icoutput.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/conv.h"
#include "core/routine.h"
#include "core/sym.h"
#include "core/sysfile.h"
#include "icode/icm.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

namespace {

// The same file, so another name or a link is caught too.
bool mIsSourceFile(const std::string& path, const std::vector<fileid>& sources) {
  std::optional<fileid> id = sysfile_idOfPath(path);
  if (!id) return false;
  for (const fileid& source : sources)
    if (source == *id) return true;
  return false;
}

// A device such as /dev/full must survive a failed write; only a file of our
// own making is taken away.
void mRemoveIfRegular(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

// Identifiers print by name; everything else (literals, labels, routines) by
// value. Only the routine form has no trailing blank.
void mAppendOperand(std::string& out, const sym* s) {
  if (s == nullptr) return;
  if (s->representation == REP_identifier) {
    out += s->name;
    out += ' ';
    return;
  }
  switch (s->type) {
    case T_label:
    case T_int:
      out += std::to_string(s->i);
      out += ' ';
      return;
    case T_routine:
      out += s->name;
      out += '(';
      out += std::to_string(s->rout ? s->rout->entry : 0);
      out += ')';
      return;
    case T_rat:
      out += conv_fs(s->r);
      out += ' ';
      return;
    case T_str:
      out += '"';
      out += s->s;
      out += "\" ";
      return;
    default: return;
  }
}

const char* mMnemonic(int opcode) { return opcode >= 0 && opcode < OP_COUNT ? gvsTACStrings[opcode] : ""; }

const std::string& mValue(const sym* s) {
  static const std::string none;
  return s ? s->s : none;
}

void mAppendRecord(std::string& out, int number, const statement& st) {
  out += std::to_string(number);
  out += '\t';
  out += mMnemonic(st.opcode);
  out += ' ';
  if (st.opcode == OP_line) {
    out += '"';
    out += mValue(st.operand1);
    out += "\" ";
    out += std::to_string(st.lineno);
    out += "\n\n";
    out += mValue(st.operand2);
    out += '\n';
    return;
  }
  mAppendOperand(out, st.operand1);
  mAppendOperand(out, st.operand2);
  mAppendOperand(out, st.operand3);
  if (st.lineno != 0) out += std::to_string(st.lineno);
  out += '\n';
}

}  // namespace

void icoutput(const std::string& path, const std::vector<fileid>& sources) {
  // Checked before the file is opened: opening empties it.
  if (mIsSourceFile(path, sources)) err_fatal_unlocated(msg::P07, path.c_str());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) err_fatal_unlocated(msg::P06, path.c_str());
  // Closed on every path: the fuzz build's fatal end unwinds instead of exiting.
  if (!icm_isReadMode()) {
    std::fclose(file);
    err_fatal(msg::I02);
  }

  std::string out;
  int number = 1;
  while (const statement* st = icm_getnext()) mAppendRecord(out, number++, *st);

  bool complete = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  // The close flushes: a full device is often noticed only here.
  complete = std::fclose(file) == 0 && complete;
  if (complete) return;
  mRemoveIfRegular(path);
  err_fatal_unlocated(msg::P06, path.c_str());
}

}  // namespace tami
