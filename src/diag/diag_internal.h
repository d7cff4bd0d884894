#pragma once
// What the parts of the diagnostics module share: the tokens the compile saw,
// the sources as the editor counts their lines, and the passes over them.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag.h"

namespace tami::diag {

// One token as the lexer handed it out, placed in the editor's terms.
struct Token {
  int code = 0;
  std::string text;  // cut at kMaxTokenText
  std::string file;
  std::int32_t ival = 0;
  int line = 0;  // the counted line it begins on
  int endLine = 0;
  Range range;
  int indent = 0;      // the byte column of the first token of its physical line
  bool first = false;  // the first token of its physical line
};
inline constexpr std::size_t kMaxTokenText = 256;

// A source as the editor shows it. The source reader counts each 255-byte
// piece of a line as a line of its own; this maps those counts back.
class Source {
 public:
  Source() = default;
  explicit Source(std::string data);
  // The editor's line of a counted line (from 1), and the byte where that
  // counted line's piece starts within it. Past the end: the last line.
  int physicalLine(int countedLine) const;
  std::size_t pieceStart(int countedLine) const;
  int lineCount() const { return static_cast<int>(mLineStarts.size()); }
  std::string_view lineText(int line) const;
  // The column of a byte of a line in the unit; monotonic calls are cheap.
  int column(int line, std::size_t byte, Unit unit) const;
  // Where a counted line's byte stands for the editor.
  Position position(int countedLine, int byteInPiece, Unit unit) const;
  // The range of a line's text without its leading blanks.
  Range lineRange(int line, Unit unit) const;

 private:
  std::string mData;
  std::vector<std::size_t> mLineStarts;  // byte offset of each physical line
  struct Piece {
    int line;
    std::size_t start;
  };
  std::vector<Piece> mPieces;  // one per counted line
  mutable int mCacheLine = -1;
  mutable std::size_t mCacheByte = 0;
  mutable int mCacheColumn = 0;
  mutable Unit mCacheUnit = Unit::utf16;
};

using Sources = std::map<std::string, Source>;

// The sources' bytes as the source reader sees them: the overlay or the disk,
// carriage returns before line feeds dropped.
bool readSource(const std::string& path, const Overlay& overlay, std::string& data);

// A name as the compiler defined or resolved it (its gfnNameResolved): the
// token, the symbol as a number of its own (one per symbol of the compile),
// the routine whose body holds it, and a definition's kind and type.
struct NameSeen {
  std::size_t token = 0;  // index into the tokens
  std::size_t symbol = 0;
  bool definition = false;
  bool label = false;
  bool resolved = true;                    // false where the compiler found no definition (F02)
  SymbolKind kind = SymbolKind::variable;  // of a definition
  std::string type;
  std::string routine;
};

// The outline: definitions and uses, as the compiler resolved them (outline.cpp).
void collectOutline(const std::vector<Token>& tokens, const std::vector<NameSeen>& names, Result& r);
// The particulars the outline can give: first definitions, near misses (outline.cpp).
void addOutlineParticulars(Result& r);
// The warnings (warn.cpp).
void collectWarnings(const std::vector<Token>& tokens, Result& r);
// The reports page, built in from doc/reports.md (reports_page.cpp.in).
extern const char* const kReportsPage;

bool contains(const Range& range, Position at);

}  // namespace tami::diag
