#pragma once
// The pages tami-grade writes (report.html, similar.html): one file each that
// a browser opens offline, with no script, font or picture from anywhere
// else, laid out for a desk, a phone and paper alike.
#include <string>
#include <string_view>

namespace tami {

// Text made safe inside an element or a double-quoted attribute, of HTML
// and of XML alike: & < > and " escaped.
std::string html_escape(std::string_view text);
// An id or a fragment made of any text: letters, digits and '-' kept,
// every other byte as _XX, so that distinct texts give distinct ids; it never
// holds a '.', which joins the parts of an id made of several texts.
std::string html_id(std::string_view text);
// The whole page around `body`: the shared style, then the page's own.
std::string html_page(std::string_view title, std::string_view style, std::string_view body);

}  // namespace tami
