#pragma once
// The diagnostics of a program for an editor or a page: the console's reports
// with exact ranges and particulars, warnings about traps the console cannot
// report, and an outline of the names a program defines. It runs the real
// lexer and compiler and nothing else: the program never runs and no file is
// written. A plain interface of values; the JSON forms live with their users.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tami::diag {

// How a column is counted: the editor protocol's default is UTF-16 units.
enum class Unit { utf8, utf16, utf32 };

struct Position {
  int line = 0;       // the editor's physical line, from 0
  int character = 0;  // from 0, in the chosen unit
};
struct Range {
  Position start;
  Position end;
};

struct Report {
  std::string code;     // "F02"
  std::string message;  // the catalogue's text, "F02: Undeclared identifier"
  std::string detail;   // the console's detail after ": ", if hasDetail
  bool hasDetail = false;
  bool located = true;                 // the console prints its file and line
  bool fatal = false;                  // the compile ended with it
  std::vector<std::string> continued;  // the console's continuation lines
  std::string file;                    // as the compile named it
  int consoleLine = 0;                 // the line the console prints
  Range range;
  std::vector<std::string> particulars;
  std::string mend;          // what helps here, else the entry's mend, else empty
  bool consequence = false;  // follows another report on the same line (its last particular says so)
  // The console's reports this one stands for: the reports of the bytes of
  // one non-ASCII character are folded into one; empty when it is itself one.
  std::vector<Report> folded;
  // The report's line as the console writes it (fast: without the place).
  std::string consoleText(bool fast) const;
  // The text after the code: "Undeclared identifier: total".
  std::string text() const;
};

// A report as a sink receives it from err, placed where the console places
// it (the current file and line); and a continuation line's text.
Report reportOf(int located, const char* message, const char* detail);
std::string continuedText(const char* message, const char* detail);

struct Warning {
  std::string name;  // "compare-in-and-or"
  std::string file;
  Range range;
  std::string text;
  std::string explanation;
  std::string mend;
};

// What a defined name is; kindName gives the word hover and the page show.
enum class SymbolKind { routine, parameter, variable, constant, label };
const char* kindName(SymbolKind kind);

struct Symbol {
  std::string name;
  SymbolKind kind = SymbolKind::variable;
  std::string type;     // int, rat, str; a routine's result type or "none"
  std::string routine;  // the routine it belongs to; empty for a global
  std::string file;
  Range range;  // of its name where it is defined
};

// A name where it is used, for hover and definition.
struct Use {
  std::string name;
  std::string routine;
  std::string file;
  Range range;
  bool label = false;   // after goto or #
  int definition = -1;  // the index in symbols of what the compiler resolved it to; -1: never defined
};

// A part of a line: the expression that the store's instruction at index
// computes (an operator, a negation, a conversion, a call's result), as the
// compiler read it.
inline constexpr std::size_t kMaxPartText = 256;  // bytes of a part's text, about
struct Part {
  int instruction = 0;
  std::string file;
  Range range;          // from its first token to its last
  std::string text;     // its tokens, one blank between two where the source has any
  std::string grouped;  // the same with each part directly inside it in parentheses: x > (3 and x)
};

struct Result {
  std::vector<Report> reports;  // in the console's order
  std::vector<Warning> warnings;
  std::vector<Symbol> symbols;
  std::vector<Use> uses;
  std::vector<std::string> files;  // every source read, the main one first
  std::vector<Warning> hints;      // notes that are no fault (markLibrary)
  std::vector<Part> parts;         // in the order the program computes them on a line
  bool truncated = false;          // a limit below stopped the collection
};

// Gives a file's bytes for a path the compile asks for, in place of the disk
// (an editor's open buffer); false reads the disk.
using Overlay = std::function<bool(const std::string& path, std::string& data)>;
// The overlay of a fixed set of buffers (path to bytes), which must outlive it.
Overlay overlayOf(const std::map<std::string, std::string>& files);

inline constexpr std::size_t kMaxReports = 10000;
inline constexpr std::size_t kMaxTokens = 2000000;

// Compiles mainPath and its includes as `tami mainPath` would, without running
// it. fast compiles as -f does.
Result diagnose(const std::string& mainPath, const Overlay& overlay, Unit unit = Unit::utf16, bool fast = false);

// A main file that defines routines and no main is a library, meant for $:
// for an editor its F24 is no mistake, so it goes and a hint names the file
// as a library instead. A file that defines no routine keeps its F24.
void markLibrary(Result& r);
// A token of a text as the lexer alone cut it: its code (lexer/lex.h), its
// text and the editor's line it begins on, from 0.
struct Lexeme {
  int code = 0;
  std::string text;
  int line = 0;
};
// The tokens of one program's text, for comparing programs rather than
// running them: nothing is compiled, an include reads as empty, and a report
// that ends a compile (a comment never closed, an indentation that closes no
// block) ends the tokens there. Not reentrant, as every compile.
std::vector<Lexeme> lexemes(const std::string& text);

// The definition of the name at a position, or null.
const Symbol* definitionAt(const Result& r, const std::string& file, Position at);
// The definition a use refers to: its routine's own names first, then globals.
const Symbol* definitionOf(const Result& r, const Use& use);
// Markdown for a position: the name's kind, type and place, or the
// explanation of a report or warning there; empty when there is nothing.
std::string hoverAt(const Result& r, const std::string& file, Position at);

// The reports page's entry of a code: its text, meaning and mend.
struct Entry {
  std::string code;
  std::string text;     // the "Text:" line
  std::string meaning;  // the paragraph after it
  std::string mend;     // from "Mend:" on, or empty
};
const Entry* entryOf(const std::string& code);
// The anchor of a code's entry on the reports page: "f02".
std::string entryAnchor(const std::string& code);

// The keywords and primitives a program can write, for completion.
const std::vector<std::string>& keywords();
// Whether a name is defined where the cursor stands: in another file (an
// include), or above the cursor.
bool definedBefore(const Symbol& s, const std::string& file, Position at);
// The routine a place stands in, as the compiler saw it: that of the last name
// it defined or resolved before the place in that file; empty outside every
// routine.
std::string routineAt(const Result& r, const std::string& file, Position at);
// Whether a symbol is seen from inside the routine (empty: outside every
// routine): a global, one of the routine's own, or a label.
bool visibleIn(const Symbol& s, const std::string& routine);

}  // namespace tami::diag
