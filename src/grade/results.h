#pragma once
// The files a grading leaves in its folder, each written from the record
// alone: results.csv (a gradebook's import), junit.xml and results.tap (a CI
// system's test reports), verdicts.json (the record itself) and report.html
// (the class at a glance, report_html.h).
#include <filesystem>
#include <string>
#include <vector>

#include "grade/record.h"

namespace tami {

std::string results_csv(const ClassRecord& record);
std::string results_junit(const ClassRecord& record);
std::string results_tap(const ClassRecord& record);
// The console checker's text of a failed case, a line end after each line.
std::string results_failureText(const CaseVerdict& c);
// A row of a spreadsheet's file, each field quoted where it needs it.
std::string results_csvRow(const std::vector<std::string>& fields);
// A file written whole or not at all: false when it cannot be written.
bool results_writeWhole(const std::filesystem::path& file, const std::string& bytes);
// Writes the four files and report.html into `dir` (made if missing), each
// whole or not at all, and the platforms' folders beside them (platform_write);
// false with `problem` set when one cannot be written.
bool results_write(const std::filesystem::path& dir, const ClassRecord& record, std::string& problem);

}  // namespace tami
