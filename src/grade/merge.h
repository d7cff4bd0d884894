#pragma once
// Joining the parts of a sharded grading into the record an unsharded run
// of the same class would have made.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "grade/record.h"

namespace tami {

// The whole class from the verdicts.json of every part, or nullopt with
// `problem` set: a part missing, given twice, from another split or another
// kit, or a learner in two parts.
std::optional<ClassRecord> merge_parts(const std::vector<std::filesystem::path>& partDirs, std::string& problem);

}  // namespace tami
