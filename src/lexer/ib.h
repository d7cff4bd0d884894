#pragma once
// Source buffers: the include stack that turns the main file and its includes
// into one stream of bytes with a single current character, and two in-band
// markers in it: kLineUsedUp after the last byte of a line piece, kEndOfInput
// once all input is read. A source byte of either value reads as that marker.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/aside.h"
#include "core/sysfile.h"

namespace tami {

inline constexpr int kLinePiece = 255;
inline constexpr int kLineUsedUp = 0;
inline constexpr int kEndOfInput = 127;

void ib_init();
void ib_deinit();
// Opens name (directory prefixes, ".tam" fallback) and pushes it; P04/P05 are fatal.
void ib_include(const std::string& name);
// Pushes text, read as a source named name that is no file on disk.
void ib_includeText(const std::string& name, std::string text);
// The include stack set aside (core/aside.h); ib_init then starts a fresh one.
std::unique_ptr<Aside> ib_setAside();
// Where the diagnostics module's open buffers stand in for files on disk:
// given a candidate path, fills data and returns OVERLAY_text to read it
// instead, OVERLAY_disk to read the disk, OVERLAY_refused for a file that
// cannot be opened.
enum OverlayAnswer : int { OVERLAY_disk = 0, OVERLAY_text = 1, OVERLAY_refused = 2 };
extern int (*gfnSourceOverlay)(const std::string& path, std::string& data);

int ib_get();  // the current character as 0..255; kLineUsedUp with an empty stack
void ib_seek();
int ib_column();  // the current character's byte within its line piece
// Where the line piece that begins at start ends: after its newline, or after
// 255 bytes (kLinePiece), or at the end of the data. Each piece is a counted
// line of reports and tokens.
std::size_t ib_pieceEnd(std::string_view data, std::size_t start);
// A source's bytes as they are read: a carriage return before a line feed dropped.
void ib_dropCarriageReturns(std::string& data);
// At "$": reads the directive, includes the file and returns 1; otherwise 0.
int mCheckForInclude();
// The line piece being read in the top buffer (with its newline, if any).
std::string ib_currentLine();
// The identity of every source file opened so far (for the -k check).
const std::vector<fileid>& ib_sourceFiles();

}  // namespace tami
