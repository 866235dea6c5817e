// The dialog program's process-wide state: the two fixed blocks (the bulk
// table and the trailer) of the project loaded last, which every save
// writes. They live beside the dialog's Project rather than in it, one pair
// per process. The core takes the blocks as arguments; the dialog keeps them
// here, and only here. Plain C++, so that its saves are tested everywhere.
#pragma once

#include <memory>
#include <string>

#include "project/format/loader.h"
#include "project/format/project_format.h"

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
