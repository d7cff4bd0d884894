/*
 * Builds HTML as strings in memory and leaves writing them to the caller. html_page escapes only
 * the title; the style and the body go in as they are, so text from outside has to pass through
 * html_escape, or html_id for ids and fragments, while the body is put together.
 */
#include "grade/html.h"

namespace tami {

namespace {

// System fonts only; wide tables scroll within their own box, so the page
// itself never needs to scroll sideways on a phone; print drops the colours
// that only a screen shows and keeps each block on one sheet where it can.
constexpr std::string_view kSharedStyle = R"(
:root { color-scheme: light; }
body { font: 16px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; margin: 0 auto; padding: 1rem;
  max-width: 72rem; color: #1b1b1b; background: #fff; }
h1 { font-size: 1.5rem; margin: 0 0 .5rem; } h2 { font-size: 1.2rem; margin: 1.8rem 0 .5rem; }
h3 { font-size: 1rem; margin: 1.2rem 0 .3rem; }
p.note { background: #fff6d6; border-left: 4px solid #c99a00; padding: .5rem .8rem; }
.scroll { overflow-x: auto; max-width: 100%; }
table { border-collapse: collapse; }
th, td { padding: .25rem .5rem; border: 1px solid #ccc; text-align: left; vertical-align: top; }
th { background: #f1f1f1; }
pre { font: 13px/1.35 ui-monospace, "Cascadia Mono", Consolas, monospace; white-space: pre-wrap;
  overflow-wrap: anywhere; margin: 0; }
a { color: #0645ad; }
@media print {
  body { max-width: none; padding: 0; font-size: 11pt; }
  .scroll { overflow: visible; }
  a { color: inherit; text-decoration: none; }
  section, figure, tr { break-inside: avoid; }
}
)";

}  // namespace

// Works in one pass over the source, so the '&' of an entity it adds is not escaped again: "<b"
// gives "&lt;b". Text that is already escaped gets escaped a second time, so call it once per
// text.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string html_id(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // Plain char may be signed; without the cast a byte above 127 could give a negative index into
    // kHex.
    unsigned char u = static_cast<unsigned char>(c);
    bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
    if (plain) {
      out += c;
      continue;
    }
    // '_' is not a plain character, so each '_' in the result starts an escape and two texts
    // cannot meet in one id: "a_b" gives "a_5Fb", and "a b" gives "a_20b".
    out += '_';
    out += kHex[u >> 4];
    out += kHex[u & 15];
  }
  return out;
}

std::string html_page(std::string_view title, std::string_view style, std::string_view body) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + html_escape(title) + "</title>\n<style>";
  out += kSharedStyle;
  // After the shared style, so that a page's own rule wins over a shared one of equal specificity.
  out += style;
  out += "</style>\n</head>\n<body>\n";
  out += body;
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace tami
