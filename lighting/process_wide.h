// The state that lives as long as the process, because the dialog's behaviour
// requires it: the two fixed blocks of the project loaded last, which every
// save writes. The core takes the blocks as arguments; the dialog keeps them
// here, and only here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "project/format/loader.h"
#include "project/format/project_format.h"
#include "project/format/saver.h"

namespace vesmarel {

// The blocks of the project loaded last: null until a load succeeds.
extern std::unique_ptr<BulkTable> bulkTable;
extern std::unique_ptr<Trailer> trailer;

// Loads `path` as loadProject does, into `project` and the process-wide
// blocks. On failure `project` and the blocks are left as they were.
int loadProjectAndProcessBlocks(const char* path, Project& project, LoadReport* report = nullptr);

// Saves `project` with the process-wide blocks as saveProject does. Fails
// without touching anything when no load has set the blocks.
int saveProjectWithProcessBlocks(const char* path, const Project& project, std::string* error = nullptr);

}  // namespace vesmarel
