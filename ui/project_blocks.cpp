/*
 * The current project's bulk table and trailer are held in process-wide pointers. A load goes into
 * a temporary LoadedProject, and only a zero result moves its project and blocks into place, so a
 * failed load keeps the previous ones. A save needs both blocks; without them it sets an error and
 * returns -1.
 */
#include "ui/project_blocks.h"

#include <utility>

#include "project/files/file_io.h"
#include "project/format/saver.h"

namespace vesmarel {

std::unique_ptr<BulkTable> bulkTable;
std::unique_ptr<Trailer> trailer;

namespace {

// Makes a loaded project the current one; moving allocates nothing.
int madeCurrent(int result, LoadedProject& loaded, Project& project) {
    if (result != 0) return result;
    project = std::move(loaded.project);
    bulkTable = std::move(loaded.bulkTable);
    trailer = std::move(loaded.trailer);
    return 0;
}

}  // namespace

int loadProjectAndProcessBlocks(const char* path, Project& project, LoadReport* report) {
    LoadedProject loaded;
    return madeCurrent(loadProject(path, loaded, report), loaded, project);
}

int saveProjectWithProcessBlocks(const char* path, const Project& project, std::string* error) {
    if (bulkTable && trailer) return saveProject(path, project, *bulkTable, *trailer, error);
    if (error) *error = "cannot save " + quotedName(path) + ": no project has been loaded";
    return -1;
}

}  // namespace vesmarel
