// The state that lives as long as the process, because the dialog's behaviour
// requires it: the two fixed blocks of the project loaded last, which every
// save writes, and the outside light captured on any OK of the run, which is
// never reset. The core takes blocks and outside light as arguments; the
// dialog and the command-line tool keep them here, and only here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "lighting/outside_propagation.h"
#include "project/loader.h"
#include "project/project_format.h"
#include "project/saver.h"

namespace vesmarel {

// The blocks of the project loaded last: null until a load succeeds.
extern std::unique_ptr<BulkTable> bulkTable;
extern std::unique_ptr<Trailer> trailer;

// The dialog's outside light: all zero at start and never reset, so a source
// captured on one OK serves every later OK of the run.
extern OutsideLight outsideLightTemplate;

// Loads `path` as loadProject does, into `project` and the process-wide
// blocks. On failure `project` and the blocks are left as they were.
int loadProjectAndProcessBlocks(const char* path, Project& project, LoadReport* report = nullptr);

// Saves `project` with the process-wide blocks as saveProject does. Fails
// without touching anything when no load has set the blocks.
int saveProjectWithProcessBlocks(const char* path, const Project& project, std::string* error = nullptr);

}  // namespace vesmarel
