#pragma once
// report.html: the class at a glance, written from the record alone (so that
// a merge of parts writes the bytes one run writes): a table of learners by
// exercises whose cells lead to that submission's verdicts in the console
// checker's words, the share of the class that passed each case, the report
// codes the class met most with their entries from doc/reports.md, and the
// spread of the marks as a picture drawn in the page.
#include <optional>
#include <string>
#include <string_view>

#include "grade/record.h"

namespace tami {

std::string report_html(const ClassRecord& record);
// The code of a console report line ("** Error (p.tam:2) F02: ...", indented
// or not) when it names an entry of doc/reports.md.
std::optional<std::string> report_codeOf(std::string_view line);

}  // namespace tami
