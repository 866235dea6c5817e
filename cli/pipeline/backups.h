// The names that light -i keeps old files under.
#pragma once

#include <string>

#include "cli/arguments/arguments.h"
#include "project/files/expected.h"

namespace vesmarel::cli {

// The name the old `path` is kept under: `path` plus `suffix` for a simple
// backup, `path`.~N~ for a numbered one, N one more than the highest that
// the folder holds; empty for BackupControl::None. Fails when N would be
// beyond the highest number.
Expected<std::string> backupName(const std::string& path, BackupControl control, const std::string& suffix);

}  // namespace vesmarel::cli
