// Sources as the editor counts them: physical lines, columns in the unit the
// editor asked for, and the map from the source reader's counted lines (one per
// 255-byte piece) back to them.
#include <sys/stat.h>

#include <cstdio>

#include "diag/diag_internal.h"
#include "lexer/ib.h"

namespace tami::diag {

namespace {

// The bytes a character of the given first byte takes; a stray byte counts as one.
std::size_t mSequenceLength(unsigned char c) {
  // The continuation bytes 0x80 to 0xBF, 0xC0, 0xC1 and everything from 0xF5 up begin no valid
  // UTF-8 character, so each of them ends at 1.
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

// A four-byte UTF-8 character lies above U+FFFF and takes a surrogate pair in UTF-16, hence 2. A
// unit other than utf8 and utf16 counts one per character.
int mUnits(std::size_t length, Unit unit) {
  if (unit == Unit::utf8) return static_cast<int>(length);
  if (unit == Unit::utf16) return length == 4 ? 2 : 1;
  return 1;
}

}  // namespace

Source::Source(std::string data) : mData(std::move(data)) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = mData.find('\n', start);
    // stop takes in the newline, so that an empty line still gets a piece; otherwise the counted
    // lines from there on would map too far down.
    std::size_t stop = end == std::string::npos ? mData.size() : end + 1;
    int line = static_cast<int>(mLineStarts.size());
    mLineStarts.push_back(start);
    for (std::size_t at = start; at < stop; at = ib_pieceEnd(mData, at)) mPieces.push_back({line, at - start});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // physicalLine reads mPieces.back(), so empty data needs a piece too.
  if (mPieces.empty()) mPieces.push_back({0, 0});
}

int Source::physicalLine(int countedLine) const {
  if (countedLine < 1) return 0;
  std::size_t i = static_cast<std::size_t>(countedLine - 1);
  if (i >= mPieces.size()) return mPieces.back().line + static_cast<int>(i - mPieces.size()) + 1;
  return mPieces[i].line;
}

std::size_t Source::pieceStart(int countedLine) const {
  if (countedLine < 1) return 0;
  std::size_t i = static_cast<std::size_t>(countedLine - 1);
  return i < mPieces.size() ? mPieces[i].start : 0;
}

// The view leaves out the newline and points into mData, so it must not outlive this Source. A
// line out of range gives an empty view.
std::string_view Source::lineText(int line) const {
  if (line < 0 || line >= lineCount()) return {};
  std::size_t start = mLineStarts[static_cast<std::size_t>(line)];
  std::size_t end = static_cast<std::size_t>(line + 1) < mLineStarts.size()
                        ? mLineStarts[static_cast<std::size_t>(line + 1)] - 1
                        : mData.size();
  return std::string_view(mData).substr(start, end - start);
}

int Source::column(int line, std::size_t byte, Unit unit) const {
  std::string_view text = lineText(line);
  if (byte > text.size()) byte = text.size();
  std::size_t at = 0;
  int units = 0;
  // Resumes from the last answer when the same line and unit are asked for at or past the cached
  // byte, so rising columns along a line cost one walk in total.
  if (line == mCacheLine && unit == mCacheUnit && byte >= mCacheByte) {
    at = mCacheByte;
    units = mCacheColumn;
  }
  while (at < byte) {
    std::size_t length = mSequenceLength(static_cast<unsigned char>(text[at]));
    // A sequence cut off by the line's end is taken byte by byte, so at stays within the text.
    if (at + length > text.size()) length = 1;
    units += mUnits(length, unit);
    at += length;
  }
  mCacheLine = line;
  mCacheByte = at;
  mCacheColumn = units;
  mCacheUnit = unit;
  return units;
}

Position Source::position(int countedLine, int byteInPiece, Unit unit) const {
  int line = physicalLine(countedLine);
  std::size_t byte = pieceStart(countedLine) + static_cast<std::size_t>(byteInPiece < 0 ? 0 : byteInPiece);
  return {line, column(line, byte, unit)};
}

Range Source::lineRange(int line, Unit unit) const {
  std::string_view text = lineText(line);
  std::size_t first = text.find_first_not_of(" \t");
  // A line of blanks gives an empty range at its end.
  if (first == std::string_view::npos) first = text.size();
  Range r;
  r.start = {line, column(line, first, unit)};
  r.end = {line, column(line, text.size(), unit)};
  return r;
}

// The returned function keeps a reference, so files must outlive it.
Overlay overlayOf(const std::map<std::string, std::string>& files) {
  return [&files](const std::string& path, std::string& data) {
    auto it = files.find(path);
    if (it == files.end()) return false;
    data = it->second;
    return true;
  };
}

bool readSource(const std::string& path, const Overlay& overlay, std::string& data) {
  data.clear();
  // An overlay that has the path wins over the disk; an unset one, or one that returns false, lets
  // the file be read.
  if (!(overlay && overlay(path, data))) {
    // Only what the compile itself read: a regular file.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) data.append(chunk, n);
    std::fclose(f);
  }
  ib_dropCarriageReturns(data);
  return true;
}

bool contains(const Range& range, Position at) {
  auto before = [](Position a, Position b) {
    return a.line < b.line || (a.line == b.line && a.character <= b.character);
  };
  return before(range.start, at) && before(at, range.end);
}

}  // namespace tami::diag
