#pragma once
// The system's disassembler (objdump, found when the build was configured)
// reading machine code back: the length and text of each instruction, for
// the encoder's tests and the tests of the native tier's dump.
#include <stdio.h>
#include <stdlib.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace tami::disasm {

// One instruction as the disassembler reads it.
struct Insn {
  std::size_t length;
  std::string text;
};

inline std::string Normalised(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (!std::isspace(static_cast<unsigned char>(ch))) {
      out += ch;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// An instruction line reads "   1f:\t48 8b 04 24 \tmov rax,QWORD PTR [rsp]";
// a file's listing starts with "path:     file format binary".
inline void ReadLine(const std::string& line, std::map<std::string, std::vector<Insn>>& listing, std::string& file) {
  const std::string header = ":     file format binary";
  if (line.size() > header.size() && line.compare(line.size() - header.size(), header.size(), header) == 0) {
    file = line.substr(0, line.size() - header.size());
    listing[file];
    return;
  }
  std::size_t tab1 = line.find('\t');
  std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
  if (tab2 == std::string::npos || line.substr(0, tab1).find(':') == std::string::npos) return;
  std::istringstream bytes(line.substr(tab1 + 1, tab2 - tab1 - 1));
  std::size_t length = 0;
  for (std::string b; bytes >> b;) ++length;
  listing[file].push_back({length, Normalised(line.substr(tab2 + 1))});
}

// The disassembler's instructions of each file, by the path given to it; no
// value, and the disassembler's own words in error, when it failed.
inline std::optional<std::map<std::string, std::vector<Insn>>> Disassemble(const std::vector<std::string>& files,
                                                                           std::string& error) {
  // Wide enough that no instruction's bytes wrap onto a second line, and
  // with runs of zero bytes listed rather than elided as "...".
  std::string command = std::string("'") + TAMI_OBJDUMP + "' -D -z -b binary -m i386:x86-64 -M intel --insn-width=15";
  for (const std::string& f : files) command += " '" + f + "'";
  command += " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    error = "cannot run " + command;
    return std::nullopt;
  }
  std::map<std::string, std::vector<Insn>> listing;
  std::string output, line, file;
  for (int ch; (ch = std::fgetc(pipe)) != EOF;) {
    output += static_cast<char>(ch);
    if (ch != '\n') {
      line += static_cast<char>(ch);
      continue;
    }
    ReadLine(line, listing, file);
    line.clear();
  }
  if (pclose(pipe) != 0) {
    error = command + "\n" + output;
    return std::nullopt;
  }
  return listing;
}

// A folder of its own for the code files, removed with everything in it.
struct TempFolder {
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tami-code-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::filesystem::path path;
};

inline void WriteCode(const std::string& path, const std::vector<std::uint8_t>& code) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
}

inline bool HaveDisassembler() { return !std::string(TAMI_OBJDUMP).empty(); }

}  // namespace tami::disasm
