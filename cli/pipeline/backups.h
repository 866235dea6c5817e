// The names that light -i keeps old files under.
#pragma once

#include <string>

#include "cli/arguments/arguments.h"

namespace vesmarel::cli {

// The name the old `path` is kept under, in `name`: `path` plus `suffix`
// for a simple backup, `path`.~N~ for a numbered one, N one more than the
// highest that the folder holds; empty for BackupControl::None. False, with
// the message in `error`, when N would be beyond the highest number.
bool backupName(const std::string& path, BackupControl control, const std::string& suffix, std::string& name,
                std::string& error);

}  // namespace vesmarel::cli
